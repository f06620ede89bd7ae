// Writes an archive of entries that the library refuses to decode, one for
// each reason that has a value (method 5, needed version 9, file type 7),
// then one it reads, for the check of the examples' lines.
//
// Usage: write_refused_archive PATH
#include <cstdio>
#include <string>

#include "bench_io.hpp"

namespace {

entry_spec entry_of(const std::string& name, const std::string& data) {
    entry_spec entry;
    entry.name = name;
    entry.data = bytes_of(data);
    return entry;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_refused_archive PATH\n");
        return 2;
    }
    archive_spec archive;
    archive.main_header.name = "REFUSED.OXV";
    archive.entries = {entry_of("method5.bin", "method five"), entry_of("version9.bin", "version nine"),
                       entry_of("type7.bin", "file type seven"), entry_of("plain.txt", "plain")};
    archive.entries[0].method = 5;  // its data are stored as they are
    archive.entries[1].needed_version = 9;
    archive.entries[2].file_type = 7;
    if (!write_archive(argv[1], archive)) {
        std::fprintf(stderr, "write_refused_archive: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
