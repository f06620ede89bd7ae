// Where the decoded bytes of an entry go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "format/crc32.hpp"
#include "oxv/types.hpp"

namespace oxv::detail {

// Every decoded byte passes through emit: it is folded into the CRC register
// and, when there is a sink, handed on (for a text entry with bit 7 cleared).
// step reports one step of progress to the caller's function, if any.
class entry_output {
public:
    entry_output(byte_sink* sink, bool text, const std::function<void()>* progress,
                 crc32_path crc_path = fastest_crc32_path())
        : sink_(sink), text_(text), progress_(progress), crc_path_(crc_path) {}

    // Fails with write_failure when the sink refuses the bytes, and with
    // entry_too_large, once the bytes within the limit are out, when they
    // would pass it.
    void emit(const std::uint8_t* bytes, std::size_t count);

    // The most bytes the entry may produce; no limit until set.
    void limit_to(std::uint64_t most) { room_ = most; }

    void step() const {
        if (progress_ != nullptr && *progress_) (*progress_)();
    }

    // The complemented register: the entry's CRC-32 so far.
    std::uint32_t crc() const { return ~crc_register_; }

private:
    void deliver(const std::uint8_t* bytes, std::size_t count);
    void write_text(const std::uint8_t* bytes, std::size_t count);

    byte_sink* sink_;
    bool text_;
    const std::function<void()>* progress_;
    crc32_path crc_path_;
    std::uint32_t crc_register_ = crc_preset;
    std::uint64_t room_ = UINT64_MAX;  // how many more bytes may come
};

}  // namespace oxv::detail
