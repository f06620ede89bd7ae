// Method 0: the entry's bytes as they stand in the archive.
#pragma once

#include <cstdint>
#include <memory>

#include "decode/entry_output.hpp"
#include "format/archive_input.hpp"

namespace oxv::detail {

// Moves the undrawn bytes of a stored entry to emit in pieces cut at
// multiples of 4096 of the archive offset, with a progress step before the
// first read and after every piece. A short read fails with read_failure.
class stored_entry_copy {
public:
    stored_entry_copy(entry_source& source, entry_output& output);
    // Copies the next piece; false once every byte was copied.
    bool step();

private:
    entry_source& source_;
    entry_output& output_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint32_t piece_;  // the size of the next piece, the first one short of a multiple
};

}  // namespace oxv::detail
