// Thin pass-throughs to the host's buffered file streams. Positions are 64-bit
// so that archives past 2 GiB are addressed correctly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace oxv::detail {

std::FILE* open_stream(const char* name, const char* mode);
// A stream reading size bytes of memory, which may be empty.
std::FILE* open_memory_stream(const void* bytes, std::size_t size);
std::size_t read_block(void* buffer, std::size_t count, std::FILE* stream);
int seek_stream(std::FILE* stream, std::int64_t offset, int origin);
std::int64_t tell_stream(std::FILE* stream);

}  // namespace oxv::detail
