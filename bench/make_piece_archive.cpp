// Writes the corpus as a method-1 archive of window-sized pieces: one entry of
// 26,624 bytes per piece (the last one shorter), each coded as a single
// block of a lazy parse and optimal codes, as archivers that cut their input
// into window-sized pieces write them. Every entry thus starts with an empty history and a new set of codes.
//   make_piece_archive CORPUS ARCHIVE
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "bench_io.hpp"

namespace {

constexpr std::size_t piece_size = 26624;

entry_spec piece_entry(std::span<const std::uint8_t> piece, std::size_t number) {
    entry_spec entry;
    char name[32];
    std::snprintf(name, sizeof name, "PIECES\\P%05zu.BIN", number);
    entry.name = name;
    entry.method = 1;
    entry.stamp = make_dos_stamp(2026, 1, 1, 0, 0, 0);
    entry.data.assign(piece.begin(), piece.end());
    // Blocks end only at multiples of 65536 symbols: a piece is one block.
    entry.huffman.split_symbols = 65536;
    entry.huffman.cost_based_parse = false;
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_piece_archive CORPUS ARCHIVE\n");
        return 2;
    }
    const std::vector<std::uint8_t> corpus = read_whole_file(argv[1]);
    if (corpus.empty()) {
        std::fprintf(stderr, "make_piece_archive: cannot read %s\n", argv[1]);
        return 1;
    }
    archive_spec archive;
    archive.main_header.name = "PIECES.OXV";
    const std::span<const std::uint8_t> all(corpus);
    for (std::size_t start = 0; start < all.size(); start += piece_size) {
        const std::size_t size = std::min(piece_size, all.size() - start);
        archive.entries.push_back(piece_entry(all.subspan(start, size), archive.entries.size() + 1));
    }
    if (!write_archive(argv[2], archive)) {
        std::fprintf(stderr, "make_piece_archive: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
