// Writes the salvage scan's most hostile bytes: every four bytes the header
// marker and 2600, the largest basic size the reader takes, so that the scan
// meets a candidate every four bytes and a header CRC over 2600 bytes behind
// each. No candidate's CRC holds, as the bytes it covers are the same pattern.
//   make_marker_flood FILE MEBIBYTES
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "archive_writer.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_marker_flood FILE MEBIBYTES\n");
        return 2;
    }
    constexpr std::uint16_t largest_basic_size = 2600;
    const std::uint8_t candidate[4] = {archive_marker & 0xFF, archive_marker >> 8, largest_basic_size & 0xFF,
                                       largest_basic_size >> 8};
    std::vector<std::uint8_t> mebibyte;
    for (std::size_t at = 0; at < (1u << 20); at += sizeof candidate) {
        mebibyte.insert(mebibyte.end(), candidate, candidate + sizeof candidate);
    }
    std::ofstream file(argv[1], std::ios::binary);
    for (long count = std::strtol(argv[2], nullptr, 10); count > 0; --count) {
        file.write(reinterpret_cast<const char*>(mebibyte.data()), std::streamsize(mebibyte.size()));
    }
    return file ? 0 : 1;
}
