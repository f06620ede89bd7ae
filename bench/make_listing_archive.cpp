// Writes an archive of many small stored entries, for timing the listing.
//   make_listing_archive ARCHIVE COUNT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "archive_writer.hpp"

// Builds an archive of COUNT small entries and writes it to ARCHIVE. Each entry is one line of
// text, named into one of 100 directories and given a DOS stamp that varies with its index. The
// exit status is 2 on bad usage and 1 when the write fails.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_listing_archive ARCHIVE COUNT\n");
        return 2;
    }
    // A count that is not a number parses as 0, giving an archive with no entries.
    const long count = std::strtol(argv[2], nullptr, 10);
    archive_spec archive;
    archive.main_header.name = "MANY.OXV";
    archive.entries.reserve(std::size_t(count));
    for (long i = 0; i < count; ++i) {
        entry_spec entry;
        entry.name = "DIR" + std::to_string(i % 100) + "\\FILE" + std::to_string(i) + ".TXT";
        entry.data = bytes_of("entry " + std::to_string(i) + "\n");
        // For example i = 123 gives month 4, day 12, hour 3 and minute 3.
        entry.stamp = make_dos_stamp(2001, 1 + int(i % 12), 1 + int(i % 28), int(i % 24), int(i % 60), 0);
        archive.entries.push_back(std::move(entry));
    }
    const auto bytes = build_archive(archive);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file ? 0 : 1;
}
