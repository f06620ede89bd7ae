// File input and output of the benchmark generators.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_writer.hpp"

// The whole file; empty when it cannot be read.
inline std::vector<std::uint8_t> read_whole_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Builds the archive and writes it to path; false when the write fails.
inline bool write_archive(const std::string& path, const archive_spec& archive) {
    const std::vector<std::uint8_t> bytes = build_archive(archive);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}
