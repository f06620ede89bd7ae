// The large buffers an entry's decoding works in: the window and the bit
// input's. Whoever decodes a run of entries (an archive's walk, a thread
// decoding ahead) keeps them and lends them to each entry in turn; they are
// allocated for the first entry that needs them and freed with their keeper.
// Freed and allocated again for every entry, they would be paged in anew
// for every entry wherever the heap hands freed memory back to the system at
// once, as a thread's heap does under a low trim threshold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/failure.hpp"

namespace oxv::detail {

struct decode_buffers {
    std::unique_ptr<std::uint8_t[]> window;
    std::unique_ptr<std::uint8_t[]> input;
};

// The kept buffer, allocated with size bytes the first time.
inline std::uint8_t* lend(std::unique_ptr<std::uint8_t[]>& kept, std::size_t size) {
    if (!kept) kept = checked_alloc(size);
    return kept.get();
}

}  // namespace oxv::detail
