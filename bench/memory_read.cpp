// Decodes an archive's first entry into memory through the C interface and
// prints the seconds the decode took, for the memory benchmark: `memory`
// calls oxv_archive_extract_to_memory, `growing` is its peer, the bytes
// handed to a function that grows a buffer with realloc from 4 KiB,
// doubling, as that call did before it took the declared size at once. The
// exit status is 1 when the entry failed.
//   memory_read memory|growing ARCHIVE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "oxv/oxv.h"

namespace {

struct growing {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

int grow(void* context, const unsigned char* piece, size_t count) {
    auto& buffer = *static_cast<growing*>(context);
    if (count > buffer.capacity - buffer.size) {
        const size_t step = buffer.capacity > count ? buffer.capacity : count;
        const size_t wanted = buffer.size + (step > 4096 ? step : 4096);
        void* const grown = std::realloc(buffer.bytes, wanted);
        if (grown == nullptr) return 0;
        buffer.bytes = static_cast<unsigned char*>(grown);
        buffer.capacity = wanted;
    }
    if (count > 0) std::memcpy(buffer.bytes + buffer.size, piece, count);
    buffer.size += count;
    return 1;
}

oxv_error decode(oxv_archive* archive, bool growing_peer) {
    if (growing_peer) {
        growing buffer;
        const oxv_error result = oxv_archive_extract_to_function(archive, grow, &buffer, nullptr);
        std::free(buffer.bytes);
        return result;
    }
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const oxv_error result = oxv_archive_extract_to_memory(archive, &bytes, &size, nullptr);
    oxv_free(bytes);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "memory") != 0 && std::strcmp(argv[1], "growing") != 0)) {
        std::fprintf(stderr, "usage: memory_read memory|growing ARCHIVE\n");
        return 2;
    }
    oxv_archive* archive = nullptr;
    int found = 0;
    if (oxv_archive_open(argv[2], &archive) != OXV_OK || oxv_archive_next(archive, &found) != OXV_OK || !found) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const oxv_error result = decode(archive, std::strcmp(argv[1], "growing") == 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    oxv_archive_close(archive);
    std::printf("%.6f\n", took.count());
    return result == OXV_OK ? 0 : 1;
}
