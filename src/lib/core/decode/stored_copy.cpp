#include "decode/stored_copy.hpp"

#include <algorithm>

#include "base/failure.hpp"

namespace oxv::detail {

namespace {

constexpr std::size_t stored_piece_size = 4096;

}  // namespace

// The size is the unsigned count the file stores, so an entry of 2 GiB or
// more is copied whole rather than left unread.
stored_entry_copy::stored_entry_copy(entry_source& source, entry_output& output)
    : source_(source),
      output_(output),
      buffer_(checked_alloc(stored_piece_size)),
      piece_(std::uint32_t(stored_piece_size - std::uint64_t(source.input->position()) % stored_piece_size)) {
    output_.step();
}

bool stored_entry_copy::step() {
    if (source_.undrawn == 0) return false;
    const std::uint32_t piece = std::min(piece_, source_.undrawn);
    const std::size_t got = source_.input->read(buffer_.get(), piece);
    // What came before a cut is emitted, for an extraction that keeps it.
    if (got != piece) {
        output_.emit(buffer_.get(), got);
        fail(error::read_failure);
    }
    output_.step();
    source_.undrawn -= piece;
    output_.emit(buffer_.get(), piece);
    piece_ = stored_piece_size;
    return true;
}

}  // namespace oxv::detail
