// How the reader's internals give up on an archive. Deep inside a header read
// or a decode loop a failure leaves through failure_stop, which the entry
// points of the library (oxv::archive and the decoders' callers) catch and
// return as an oxv::error; nothing of it ever leaves the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "oxv/types.hpp"

namespace oxv::detail {

struct failure_stop {
    error code;
};

[[noreturn]] inline void fail(error code) { throw failure_stop{code}; }

// Runs an operation of the reader and turns its failure into the error.
template <typename operation>
error guarded(operation&& run) {
    try {
        run();
        return error::none;
    } catch (const failure_stop& stop) {
        return stop.code;
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

// A block of size bytes, or failure with out_of_memory.
std::unique_ptr<std::uint8_t[]> checked_alloc(std::size_t size);

}  // namespace oxv::detail
