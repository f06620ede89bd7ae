/*
 * Allocates a byte block with a non-throwing new, turning its failure into fail(out_of_memory).
 */
#include "base/failure.hpp"

#include <new>

namespace oxv::detail {

std::unique_ptr<std::uint8_t[]> checked_alloc(std::size_t size) {
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) fail(error::out_of_memory);
    return block;
}

}  // namespace oxv::detail
