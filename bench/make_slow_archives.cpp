// Writes the archives of run_slow_inputs.sh: the inputs that cost the
// decoders the most time per byte of archive, each next to ordinary data
// packed with the same method. For every case OUTDIR/slow-NAME.oxv, and
// OUTDIR/slow-cases.tsv with a line per case: name, bytes the entries declare,
// description.
//   make_slow_archives CORPUS OUTDIR
//
// Some cases decode to bytes their CRC does not cover, or end in a bad code,
// by design: only the time they take matters.
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>

#include "bench_io.hpp"
#include "bit_writer.hpp"
#include "huffman_encoder.hpp"

namespace {

constexpr std::size_t mebibyte = 1024 * 1024;
constexpr std::uint32_t largest_declared_size = 0x7FFFFFFF;  // the size field is read signed
constexpr std::uint32_t largest_block = 65536;

struct slow_case {
    std::string name;
    std::string description;
    archive_spec archive;
};

entry_spec named_entry(const std::string& name, std::uint8_t method) {
    entry_spec entry;
    entry.name = name;
    entry.method = method;
    entry.stamp = make_dos_stamp(2026, 1, 1, 0, 0, 0);
    return entry;
}

slow_case one_entry_case(std::string name, std::string description, entry_spec entry) {
    slow_case result{std::move(name), std::move(description), {}};
    result.archive.main_header.name = "SLOW.OXV";
    result.archive.entries.push_back(std::move(entry));
    return result;
}

// A method 1-3 stream written a symbol at a time with codes chosen by hand,
// and the bytes its symbols decode to, for the entry's size and CRC.
struct block_stream {
    bit_writer bits;
    std::vector<std::uint8_t> produced;
};

void add_literal(block_stream& stream, const huffman_code& literal, std::uint8_t byte) {
    put_literal(stream.bits, literal, byte);
    stream.produced.push_back(byte);
}

// length 3 to 256, distance 1 to 26624.
void add_match(block_stream& stream, const huffman_code& literal, const huffman_code& position, int length,
               std::uint32_t distance) {
    put_match(stream.bits, literal, position, length, distance - 1);
    // Bytes before the entry's first one read as zero, as the decoder's history does.
    std::vector<std::uint8_t>& out = stream.produced;
    for (int i = 0; i < length; ++i) out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
}

// An entry of a method 1-3 stream written by hand, declaring what it decodes to.
entry_spec stream_entry(const std::string& name, block_stream& stream) {
    entry_spec entry = named_entry(name, 1);
    entry.raw_data = finish_bits(stream.bits);
    entry.data = std::move(stream.produced);
    return entry;
}

// 16 MiB across the end of the text part and the start of the ELF part.
std::span<const std::uint8_t> ordinary_slice(std::span<const std::uint8_t> corpus) {
    return corpus.subspan(46 * mebibyte, 16 * mebibyte);
}

slow_case ordinary_data(std::span<const std::uint8_t> corpus, std::uint8_t method) {
    entry_spec entry = named_entry("ORDINARY.BIN", method);
    const auto slice = ordinary_slice(corpus);
    entry.data.assign(slice.begin(), slice.end());
    return one_entry_case("ordinary-m" + std::to_string(method),
                          "ordinary data, 16 MiB of the corpus, method " + std::to_string(method),
                          std::move(entry));
}

// Blocks of one symbol each, by the writer in tools/: with constant codes
// every header is 54 bits and the symbol none; without, the codes are sent
// as two-symbol codes, built into tables for every symbol.
slow_case tiny_blocks(std::span<const std::uint8_t> corpus, bool constant_codes) {
    entry_spec entry = named_entry("TINY.BIN", 1);
    const auto slice = corpus.first(constant_codes ? 5 * mebibyte : 5 * mebibyte / 2);
    entry.data.assign(slice.begin(), slice.end());
    entry.huffman.block_symbols = 1;
    entry.huffman.cost_based_parse = false;
    entry.huffman.constant_codes = constant_codes;
    return constant_codes
               ? one_entry_case("tiny-constant", "blocks of one symbol, constant codes", std::move(entry))
               : one_entry_case("tiny-two-symbol", "blocks of one symbol, two-symbol codes", std::move(entry));
}

// Blocks of one literal each, every one resending the complete 510-symbol
// literal/length code given.
slow_case full_codes(std::span<const std::uint8_t> corpus, std::vector<std::uint8_t> lengths, int blocks,
                     std::string name, std::string description) {
    const huffman_code literal = code_of_lengths(std::move(lengths));
    const huffman_code position = constant_code(0);
    block_stream stream;
    for (int block = 0; block < blocks; ++block) {
        put_block_header(stream.bits, 1, literal, position);
        add_literal(stream, literal, corpus[std::size_t(block)]);
    }
    return one_entry_case(std::move(name), std::move(description), stream_entry("FULL.BIN", stream));
}

// Two codes of 8 bits and 508 of 9: the cheapest header for a whole code.
std::vector<std::uint8_t> short_full_lengths() {
    std::vector<std::uint8_t> lengths(literal_symbols, 9);
    lengths[0] = lengths[1] = 8;
    return lengths;
}

// Lengths of 1 to 16 bits, most symbols at 16: many subtrees.
std::vector<std::uint8_t> spread_full_lengths() {
    std::vector<std::uint32_t> frequencies(literal_symbols);
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        frequencies[symbol] = 1 + (std::uint32_t(1) << 24) / std::uint32_t((symbol + 1) * (symbol + 1) * (symbol + 1));
    }
    return build_code_lengths(frequencies, 16);
}

// Every symbol the data use has a code of 13 to 16 bits, so that each one
// walks a subtree below the direct tables: the literal/length table resolves
// 12 bits and the position table 8. Unused symbols take the short codes.
slow_case long_codes() {
    std::vector<std::uint8_t> literal_lengths(literal_symbols, 0);
    for (int filler = 0; filler < 11; ++filler) literal_lengths[std::size_t(filler)] = std::uint8_t(filler + 1);
    // 'A' to 'H' and match lengths 3 to 9: 1 of 13 bits, 2 of 14, 4 of 15, 8 of 16.
    const int long_literal[15] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 256, 257, 258, 259, 260, 261, 262};
    const std::uint8_t long_length[15] = {13, 14, 14, 15, 15, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16};
    for (int i = 0; i < 15; ++i) literal_lengths[std::size_t(long_literal[i])] = long_length[i];
    // Positions 0 to 4 (distances 1 to 16) of 13 to 16 bits, 5 to 16 of 1 to 12.
    std::vector<std::uint8_t> position_lengths = {13, 14, 15, 16, 16};
    for (int filler = 1; filler <= 12; ++filler) position_lengths.push_back(std::uint8_t(filler));
    const huffman_code literal = code_of_lengths(literal_lengths);
    const huffman_code position = code_of_lengths(position_lengths);

    std::minstd_rand random(1);
    block_stream stream;
    for (int block = 0; block < 20; ++block) {
        put_block_header(stream.bits, largest_block, literal, position);
        for (std::uint32_t symbol = 0; symbol < largest_block; ++symbol) {
            const int pick = int(random() % 15);
            if (pick < 8 || stream.produced.size() < 16) {
                add_literal(stream, literal, std::uint8_t(long_literal[pick % 8]));
            } else {
                add_match(stream, literal, position, long_literal[pick] - 253, 1 + std::uint32_t(random() % 16));
            }
        }
    }
    return one_entry_case("long-codes", "codes of 13-16 bits for every symbol used, literals and matches",
                          stream_entry("LONG.BIN", stream));
}

// Matches of 256 bytes at distance 1 behind one literal, at a bit each: the
// literal/length code holds the literal and the match, the position code is
// the constant position 0. 64 blocks of 65536 symbols: 1 GiB.
slow_case byte_run_huffman() {
    std::vector<std::uint8_t> lengths(literal_symbols, 0);
    lengths['A'] = lengths[509] = 1;
    const huffman_code literal = code_of_lengths(lengths);
    const huffman_code position = constant_code(0);
    block_stream stream;
    stream.produced.reserve(std::size_t(64) * largest_block * 256);
    for (int block = 0; block < 64; ++block) {
        put_block_header(stream.bits, largest_block, literal, position);
        std::uint32_t symbol = 0;
        if (block == 0) {
            add_literal(stream, literal, 'A');
            ++symbol;
        }
        for (; symbol < largest_block; ++symbol) add_match(stream, literal, position, 256, 1);
    }
    return one_entry_case("run-m1", "matches of 256 bytes at distance 1, 1 bit each, method 1",
                          stream_entry("RUN.BIN", stream));
}

// The same in method 4, where such a match takes 24 bits: a 14-bit length
// code (seven ones, then 127) and a 10-bit pointer code (a 0, then 0).
slow_case byte_run_fast() {
    constexpr std::uint32_t matches = 1'400'000;
    bit_writer bits;
    put_bits(bits, 'A', 9);  // a 0 bit, then the literal
    for (std::uint32_t match = 0; match < matches; ++match) {
        put_bits(bits, 0x3FFF, 14);
        put_bits(bits, 0, 10);
    }
    entry_spec entry = named_entry("RUN.BIN", 4);
    entry.raw_data = finish_bits(bits);
    entry.data.assign(1 + std::size_t(matches) * 256, 'A');
    return one_entry_case("run-m4", "matches of 256 bytes at distance 1, 24 bits each, method 4",
                          std::move(entry));
}

// 4 KiB of text that declare 2 GiB. With the true compressed size the
// decoder goes on through the zero bytes that follow the entry's data; with
// the largest compressed size and the archive ending behind the data it goes
// on through the 0xFF bytes that a missing byte reads as.
slow_case declared_too_large(std::span<const std::uint8_t> corpus, std::uint8_t method, bool cut) {
    entry_spec entry = named_entry("HUGE.BIN", method);
    const auto slice = corpus.first(4096);
    entry.data.assign(slice.begin(), slice.end());
    entry.original_size = largest_declared_size;
    slow_case result = one_entry_case(
        (cut ? "huge-cut-m" : "huge-zero-m") + std::to_string(method),
        "2 GiB declared, 4 KiB of data, " +
            std::string(cut ? "archive cut behind them" : "zero bits behind them") + ", method " +
            std::to_string(method),
        std::move(entry));
    if (cut) {
        result.archive.entries.back().compressed_size = largest_declared_size;
        result.archive.end_marker = false;
    }
    return result;
}

std::uint64_t declared_bytes(const archive_spec& archive) {
    std::uint64_t total = 0;
    for (const entry_spec& entry : archive.entries) total += entry.original_size.value_or(entry.data.size());
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_slow_archives CORPUS OUTDIR\n");
        return 2;
    }
    const std::vector<std::uint8_t> corpus = read_whole_file(argv[1]);
    if (corpus.size() < 62 * mebibyte) {
        std::fprintf(stderr, "make_slow_archives: %s holds less than 62 MiB\n", argv[1]);
        return 1;
    }
    const std::string outdir = argv[2];
    // Built one at a time, as some hold a GiB of data for their CRC.
    const std::vector<std::function<slow_case()>> cases = {
        [&] { return ordinary_data(corpus, 1); },
        [&] { return ordinary_data(corpus, 4); },
        [&] { return tiny_blocks(corpus, true); },
        [&] { return tiny_blocks(corpus, false); },
        [&] {
            return full_codes(corpus, short_full_lengths(), 65536, "full-codes-8-9",
                              "510-symbol code of 8-9 bits resent for every one-literal block");
        },
        [&] {
            return full_codes(corpus, spread_full_lengths(), 40000, "full-codes-1-16",
                              "510-symbol code of 1-16 bits resent for every one-literal block");
        },
        [] { return long_codes(); },
        [] { return byte_run_huffman(); },
        [] { return byte_run_fast(); },
        [&] { return declared_too_large(corpus, 1, false); },
        [&] { return declared_too_large(corpus, 4, false); },
        [&] { return declared_too_large(corpus, 1, true); },
        [&] { return declared_too_large(corpus, 4, true); },
    };
    // The list goes into place last, so that its presence means every archive is there.
    const std::string list_name = outdir + "/slow-cases.tsv";
    std::ofstream list(list_name + ".tmp");
    for (const auto& make : cases) {
        const slow_case made = make();
        if (!write_archive(outdir + "/slow-" + made.name + ".oxv", made.archive)) {
            std::fprintf(stderr, "make_slow_archives: cannot write slow-%s.oxv\n", made.name.c_str());
            return 1;
        }
        list << made.name << '\t' << declared_bytes(made.archive) << '\t' << made.description << '\n';
    }
    list.close();
    return list && std::rename((list_name + ".tmp").c_str(), list_name.c_str()) == 0 ? 0 : 1;
}
