// Writes the seed corpora of the fuzz targets: small archives of every method
// and header feature, and raw entry streams with the rare stream features.
//   make_seed_corpus DIRECTORY     (DIRECTORY/<target>/<name> for each seed)
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_writer.hpp"
#include "oxv/types.hpp"

namespace {

namespace fs = std::filesystem;

// Creates the target's directory on every call and overwrites any seed of the same name.
void write_seed(const fs::path& directory, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(directory);
    std::ofstream file(directory / name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::uint8_t> sample_text() {
    return bytes_of(
        "A small text for the seeds: words repeat, words repeat again, and lines\n"
        "repeat too. A small text for the seeds: words repeat, words repeat again.\n"
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n");
}

// 400 bytes from (i * 37) ^ (i >> 3), truncated to 8 bits; for example i = 9 gives 333 ^ 1 = 332,
// stored as 76.
std::vector<std::uint8_t> sample_binary() {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 400; ++i) bytes.push_back(std::uint8_t((i * 37) ^ (i >> 3)));
    return bytes;
}

struct stream_variant {
    const char* name;
    huffman_options huffman;
    fast_options fast;
};

// Six variants, each changing one or two options from their defaults; the variant's name becomes
// the prefix of its seed files, and where only one encoder's option is set, the other encoder runs
// with its defaults.
std::vector<stream_variant> stream_variants() {
    std::vector<stream_variant> variants(6);
    variants[0].name = "default";
    variants[1].name = "literals_only";
    variants[1].huffman.literals_only = true;
    variants[1].fast.literals_only = true;
    variants[2].name = "tiny_blocks";
    variants[2].huffman.block_symbols = 3;
    variants[3].name = "position_zero";
    variants[3].huffman.max_position = 0;
    variants[3].fast.max_distance = 1;
    variants[4].name = "no_constant_codes";
    variants[4].huffman.constant_codes = false;
    variants[5].name = "short_codes";
    variants[5].huffman.max_code_length = 9;
    return variants;
}

// Prepends the original size low byte first, as decode_fuzz_entry takes it from the first four
// bytes: 400 becomes 90 01 00 00.
std::vector<std::uint8_t> with_size_prefix(std::uint32_t size, const std::vector<std::uint8_t>& stream) {
    std::vector<std::uint8_t> seed(4 + stream.size());
    for (int i = 0; i < 4; ++i) seed[std::size_t(i)] = std::uint8_t(size >> (8 * i));
    std::copy(stream.begin(), stream.end(), seed.begin() + 4);
    return seed;
}

void write_stream_seeds(const fs::path& root) {
    // Four inputs times six variants give 24 seeds for each decoder target, named by variant and
    // input index, so seeds of the empty input end in _2 and those of the one-byte input end in
    // _3.
    const std::vector<std::vector<std::uint8_t>> inputs = {sample_text(), sample_binary(), {}, {'x'}};
    int index = 0;
    for (const auto& data : inputs) {
        for (const auto& variant : stream_variants()) {
            const std::string name = std::string(variant.name) + "_" + std::to_string(index);
            write_seed(root / "fuzz_huffman_decoder", name,
                       with_size_prefix(std::uint32_t(data.size()), encode_huffman_stream(data, variant.huffman)));
            write_seed(root / "fuzz_fast_decoder", name,
                       with_size_prefix(std::uint32_t(data.size()), encode_fast_stream(data, variant.fast)));
        }
        ++index;
    }
}

entry_spec entry_of(const std::string& name, std::vector<std::uint8_t> data, std::uint8_t method) {
    entry_spec entry;
    entry.name = name;
    entry.data = std::move(data);
    entry.method = method;
    // A fixed stamp keeps every seed the same, byte for byte, from run to run.
    entry.stamp = make_dos_stamp(1995, 3, 12, 10, 20, 30);
    return entry;
}

archive_spec archive_with(std::vector<entry_spec> entries) {
    archive_spec archive;
    archive.main_header.name = "SEED.OXV";
    archive.entries = std::move(entries);
    return archive;
}

void write_archive_seeds(const fs::path& directory) {
    // Writes one two-entry archive for each method from 0 through oxv::highest_method; the first
    // entry's name has a directory part.
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        write_seed(directory, "method_" + std::to_string(method),
                   build_archive(archive_with({entry_of("DIR\\TEXT.TXT", sample_text(), method),
                                               entry_of("BIN.DAT", sample_binary(), method)})));
    }
    // Each entry below departs from entry_of's defaults in one or two header fields, so that one
    // archive covers many header cases.
    auto text = entry_of("T.TXT", sample_text(), 1);
    text.file_type = 1;
    // The literal is split in two because a hex escape takes every hex digit that follows it:
    // written as one piece, \xAFe would be a single escape.
    auto foreign = entry_of("d\xAF" "e/f", sample_binary(), 4);
    foreign.host_os = 2;
    foreign.flags = 0x10;
    auto extended = entry_of("EXT", sample_binary(), 0);
    extended.extended_headers = {bytes_of("one"), bytes_of("two")};
    extended.comment = "a comment";
    auto refused = entry_of("ENC", sample_text(), 0);
    refused.flags = 0x01;
    auto method_4_v1 = entry_of("OLD4", sample_text(), 4);
    method_4_v1.maker_version = 1;
    auto newer = entry_of("NEW", sample_text(), 2);
    newer.needed_version = 4;
    auto odd_type = entry_of("TYPE", sample_text(), 3);
    odd_type.file_type = 3;
    auto bad_crc = entry_of("BADCRC", sample_text(), 1);
    bad_crc.file_crc = 0;
    auto tiny = entry_of("TINY", sample_text(), 3);
    tiny.huffman.block_symbols = 2;
    archive_spec features = archive_with({text, foreign, extended, refused, method_4_v1, newer, odd_type, bad_crc, tiny});
    // The leading bytes contain 0x60 0xEA, the pair that fuzz_input.cpp writes for its 0xEA60
    // marker, ahead of where the archive starts.
    features.leading_bytes = bytes_of("leading bytes \x60\xEA before the archive");
    features.trailing_bytes = bytes_of("trailing");
    write_seed(directory, "header_features", build_archive(features));
    // An archive with no entries at all.
    write_seed(directory, "empty", build_archive(archive_with({})));
}

void write_table_seeds(const fs::path& directory) {
    // A selector byte, then one length per symbol.
    write_seed(directory, "lengths_example", {0, 2, 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::vector<std::uint8_t> flat_literals = {1};
    // Selector 1 is followed by 510 lengths: 9 for symbols 0-1 and 4-499, 10 for symbols 2-3, and
    // 0 for symbols 500-509.
    for (int i = 0; i < 510; ++i) flat_literals.push_back(i < 2 ? 9 : i < 4 ? 10 : i < 500 ? 9 : 0);
    write_seed(directory, "literals", flat_literals);
    std::vector<std::uint8_t> long_codes = {2};
    // Selector 2 is followed by lengths 1 to 16 and then a second 16: the sum 1/2 + ... + 1/65536,
    // plus one more 1/65536, is exactly 1, a full code whose longest codes reach 16 bits.
    for (int i = 0; i < 17; ++i) long_codes.push_back(std::uint8_t(i < 16 ? i + 1 : 16));
    write_seed(directory, "long_codes", long_codes);
}

// Stored names of every shape the output names take apart: drive prefixes,
// leading separators, ".." components, a name offset past the name.
void write_name_seeds(const fs::path& directory) {
    auto past_name = entry_of("A\\B", sample_text(), 0);
    // A name offset of 300 points far past the three-byte name.
    past_name.name_offset = 300;
    write_seed(directory, "output_names",
               build_archive(archive_with({entry_of("C:\\DIR\\X.TXT", sample_text(), 0),
                                           entry_of("\\\\..\\UP", sample_text(), 1),
                                           entry_of("/abs/./x", sample_binary(), 4), past_name})));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seed_corpus DIRECTORY\n");
        return 2;
    }
    const fs::path root(argv[1]);
    // fuzz_c_api gets both the archive seeds and the name seeds, and each directory is named after
    // the target that reads it.
    write_stream_seeds(root);
    write_archive_seeds(root / "fuzz_archive_walk");
    write_archive_seeds(root / "fuzz_c_api");
    write_archive_seeds(root / "fuzz_salvage");
    write_name_seeds(root / "fuzz_c_api");
    write_table_seeds(root / "fuzz_decode_table");
    return 0;
}
