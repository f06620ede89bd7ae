// Lists an archive's entries through liboxv's C++ interface and tests each
// one, or, given a directory, extracts each one below it under its stored
// path. With -s it reads a damaged archive in salvage mode, and tells each
// stretch of bytes passed over.
//
// Usage: list_and_extract_cpp [-s] ARCHIVE [DIRECTORY]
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

// A stretch of bytes that salvage mode passed over, and why: true when it is
// damage, false when a further archive starts behind it.
bool print_region(const oxv::damage_region& region) {
    if (region.reason == oxv::error::further_archive) {
        std::printf("Further archive at offset %lld\n", static_cast<long long>(region.offset + region.length));
        return false;
    }
    std::printf("%lld bytes skipped at offset %lld: %s\n", static_cast<long long>(region.length),
                static_cast<long long>(region.offset), oxv::message(region.reason));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool salvage = argc > 1 && std::string(argv[1]) == "-s";
    argv += salvage;
    argc -= salvage;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s [-s] ARCHIVE [DIRECTORY]\n", argv[0]);
        return 2;
    }
    oxv::archive archive;
    oxv::extraction_directory directory;
    archive.set_salvage(salvage);
    oxv::error code = archive.open(argv[1]);
    if (code == oxv::error::none && argc == 3) code = directory.open(argv[2]);
    if (code != oxv::error::none) {
        print_error(code, argv[argc - 1], nullptr);
        return 1;
    }
    directory.create_missing_directories(true);

    int failures = 0;
    // Each step is an entry or, in salvage mode, a region passed over. An
    // entry's error that ends the walk ends it at the next step.
    oxv::step_walk steps = archive.steps();
    for (const oxv::walk_step& step : steps) {
        if (step.kind == oxv::step_kind::region) {
            failures += print_region(*step.region);
            continue;
        }
        const oxv::entry_header& entry = *step.entry;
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
    if (steps.error() != oxv::error::none) {
        print_error(steps.error(), argv[1], nullptr);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
