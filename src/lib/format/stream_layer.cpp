/*
 * Forwards each call to the C library's buffered streams. Only two steps add anything: an empty
 * memory buffer is swapped for a one-byte static array, and seeks and tells go through fseeko and
 * ftello, so offsets travel as off_t rather than long.
 */
#include "format/stream_layer.hpp"

#include <sys/types.h>

namespace oxv::detail {

namespace {

// Read mode on an empty buffer still needs a valid address.
constexpr std::uint8_t no_bytes[1] = {};

}  // namespace

std::FILE* open_stream(const char* name, const char* mode) { return std::fopen(name, mode); }

std::FILE* open_memory_stream(const void* bytes, std::size_t size) {
    void* const start = const_cast<void*>(size == 0 ? static_cast<const void*>(no_bytes) : bytes);
    return fmemopen(start, size, "rb");
}

std::size_t read_block(void* buffer, std::size_t count, std::FILE* stream) {
    return std::fread(buffer, 1, count, stream);
}

int seek_stream(std::FILE* stream, std::int64_t offset, int origin) {
    return fseeko(stream, off_t(offset), origin);
}

std::int64_t tell_stream(std::FILE* stream) { return std::int64_t(ftello(stream)); }

}  // namespace oxv::detail
