// What decoding into a caller's large buffer asks of the host: that the
// buffer's pages be made ready for the decoder that fills them. The POSIX
// part answers through the system (posix/output_pages.cpp); the core built
// on its own leaves the pages to the first writes (standard/output_pages.cpp).
#pragma once

#include <cstddef>
#include <memory>

namespace oxv::detail {

// A buffer made ready while it is filled from its start on. Destroyed, it
// stops touching the buffer before the destructor returns.
class output_pages {
public:
    virtual ~output_pages() = default;
    // Tells how many bytes from the buffer's start the decoder has written.
    virtual void written(std::size_t filled) = 0;
};

// Readies the size bytes at buffer for a decode that writes them in order;
// fill_ahead lets a second thread work beside the decoder. Null where the
// host has nothing to do for such a buffer.
std::unique_ptr<output_pages> prepare_output_pages(void* buffer, std::size_t size, bool fill_ahead);

}  // namespace oxv::detail
