// The decoders' input over a real file, as an archive on disk is read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "posix/descriptor_source.hpp"
#include "format/archive_input.hpp"

// An input reading a temporary file that holds bytes, placed at start.
inline std::unique_ptr<oxv::detail::archive_input> file_input(const std::vector<std::uint8_t>& bytes,
                                                              std::int64_t start) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    const int descriptor = dup(fileno(file));
    std::fclose(file);
    lseek(descriptor, 0, SEEK_SET);
    auto input = std::make_unique<oxv::detail::archive_input>(
        std::make_unique<oxv::detail::descriptor_source>(descriptor));
    input->seek(start);
    return input;
}
