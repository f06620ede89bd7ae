// Lists an archive's entries through liboxv's C++ interface and tests each
// one, or, given a directory, extracts each one below it under its stored
// path.
//
// Usage: list_and_extract_cpp ARCHIVE [DIRECTORY]
// Build: c++ -std=c++17 list_and_extract.cpp $(pkg-config --cflags --libs oxv)
#include <cstdio>
#include <string>

#include <oxv/oxv.hpp>

namespace {

// The library's message, then what the error is about: the file's name, or
// the entry's version, method or file type.
void print_error(oxv::error code, const std::string& name, const oxv::entry_header* entry) {
    const char* message = oxv::message(code);
    switch (code) {
        case oxv::error::cannot_open:
        case oxv::error::not_an_archive: std::printf("%s: %s\n", message, name.c_str()); break;
        case oxv::error::unsupported_version: std::printf("%s: %u\n", message, unsigned(entry->needed_version)); break;
        case oxv::error::unsupported_method: std::printf("%s: %u\n", message, unsigned(entry->method)); break;
        case oxv::error::unsupported_file_type: std::printf("%s: %u\n", message, unsigned(entry->file_type)); break;
        default: std::puts(message);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE [DIRECTORY]\n", argv[0]);
        return 2;
    }
    oxv::archive archive;
    oxv::extraction_directory directory;
    oxv::error code = archive.open(argv[1]);
    if (code == oxv::error::none && argc == 3) code = directory.open(argv[2]);
    if (code != oxv::error::none) {
        print_error(code, argv[argc - 1], nullptr);
        return 1;
    }
    directory.create_missing_directories(true);

    int failures = 0;
    oxv::entry_walk entries = archive.entries();
    for (const oxv::entry_header& entry : entries) {
        std::printf("%-20s %6lu bytes, method %u, CRC %08lX: ", entry.stored_name.c_str(),
                    static_cast<unsigned long>(entry.original_size), unsigned(entry.method),
                    static_cast<unsigned long>(entry.file_crc));
        oxv::crc_check check;
        code = directory.is_open() ? archive.extract_file(directory, oxv::name_form::stored_path, check)
                                   : archive.test(check);
        print_error(code, entry.stored_name, &entry);
        failures += code != oxv::error::none;
    }
    // The walk ends at the end marker, or early at an error in the archive.
    if (entries.error() != oxv::error::none) {
        print_error(entries.error(), argv[1], nullptr);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
