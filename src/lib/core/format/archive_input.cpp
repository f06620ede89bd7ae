#include "format/archive_input.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "base/failure.hpp"

namespace oxv::detail {

namespace {

// A seekable source is read a buffer at a time, as a file's blocks come: a
// run of small entries is served by one read. A request this large with the
// buffer drained goes to the source straight, without the copy.
constexpr std::size_t seekable_buffer_size = 65536;
constexpr std::size_t straight_read_size = 16384;

// A source read forward only keeps the recent bytes in front of each fill.
constexpr std::size_t forward_buffer_size = 2 * archive_input::kept_bytes;

// Calls the source. An exception from it counts as the failure of the call
// that threw, as the C interface counts its functions': nothing of it leaves
// the library, and the reading goes no further than the bytes the source
// gave. A std::system_error of the system's errors leaves its errno for the
// note; running out of memory passes on, as the library's own.
template <typename result, typename calling>
result called(calling&& call, result failure) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::system_error& thrown) {
        const std::error_category& category = thrown.code().category();
        if (category == std::generic_category() || category == std::system_category()) errno = thrown.code().value();
        return failure;
    } catch (...) {
        return failure;
    }
}

std::int64_t size_of(const byte_source& source) {
    return called([&] { return source.size(); }, std::int64_t(-1));
}

}  // namespace

bool seeks(byte_source& source) {
    return called([&] { return source.seekable() && source.seek(0); }, false);
}

archive_input::archive_input(std::unique_ptr<byte_source> source)
    : source_(std::move(source)),
      seekable_(seeks(*source_)),
      size_(size_of(*source_)),
      capacity_(seekable_ ? seekable_buffer_size : forward_buffer_size),
      buffer_(checked_alloc(capacity_)),
      view_(buffer_.get()) {}

archive_input::archive_input(const void* bytes, std::size_t size)
    : seekable_(true),
      size_(std::int64_t(size)),
      capacity_(size),
      view_(static_cast<const std::uint8_t*>(bytes)),
      filled_(size),
      ended_(true) {}

// errno is cleared before each call of the source, so that a failure is
// never blamed on what an earlier call left. Called once place_source put
// the source where the bytes are wanted, which may have moved the buffer.
std::size_t archive_input::read_from_source(std::uint8_t* into, std::size_t count) {
    if (ended_ || !source_) return 0;
    errno = 0;
    const std::ptrdiff_t got = called([&] { return source_->read(into, count); }, std::ptrdiff_t(-1));
    if (got == 0) ended_ = true;
    if (got < 0 || std::size_t(got) > count) stop_failed();
    if (ended_) return 0;
    source_at_ += got;
    return std::size_t(got);
}

// A seekable source is moved only when bytes are wanted: a move past the end
// then reads nothing. A move forward that the source fails is made by reading
// up to there, and the source is read forward only from then on.
bool archive_input::place_source() {
    const std::int64_t wanted = buffer_start_ + std::int64_t(filled_);
    if (wanted == source_at_) return true;
    errno = 0;
    if (seekable_ && called([&] { return source_->seek(wanted); }, false)) {
        source_at_ = wanted;
        return true;
    }
    if (!seekable_ || wanted < source_at_) return stop_failed();
    read_forward_only();
    return read_source_up_to(wanted);
}

// The buffer grows to one that keeps the recent bytes in front of each fill,
// as moves back need them now.
void archive_input::read_forward_only() {
    seekable_ = false;
    if (capacity_ >= forward_buffer_size) return;
    std::unique_ptr<std::uint8_t[]> larger = checked_alloc(forward_buffer_size);
    if (filled_ > 0) std::memcpy(larger.get(), buffer_.get(), filled_);
    buffer_ = std::move(larger);
    view_ = buffer_.get();
    capacity_ = forward_buffer_size;
}

// Reads and drops the source's bytes up to offset, into the room behind the
// bytes held; false at the end of the source or after its failure.
bool archive_input::read_source_up_to(std::int64_t offset) {
    while (source_at_ < offset) {
        const std::int64_t room = std::int64_t(capacity_ - filled_);
        const std::size_t piece = std::size_t(std::min(offset - source_at_, room));
        errno = 0;
        const std::ptrdiff_t got =
            called([&] { return source_->read(buffer_.get() + filled_, piece); }, std::ptrdiff_t(-1));
        if (got < 0 || std::size_t(got) > piece) return stop_failed();
        if (got == 0) {
            ended_ = true;
            return false;
        }
        source_at_ += got;
    }
    return true;
}

// Ends the reading after a failed call of the source, keeping its errno.
bool archive_input::stop_failed() {
    ended_ = true;
    failed_ = true;
    source_error_ = errno;
    return false;
}

void archive_input::keep_only_recent_bytes() {
    const std::size_t kept = std::min(filled_, seekable_ ? std::size_t(0) : kept_bytes);
    const std::size_t dropped = filled_ - kept;
    std::memmove(buffer_.get(), buffer_.get() + dropped, kept);
    buffer_start_ += std::int64_t(dropped);
    filled_ = cursor_ = kept;
}

// Called with every held byte delivered.
bool archive_input::fill() {
    if (ended_ || !place_source()) return false;
    if (capacity_ - filled_ < capacity_ / 2) keep_only_recent_bytes();
    const std::size_t got = read_from_source(buffer_.get() + filled_, capacity_ - filled_);
    filled_ += got;
    return got > 0;
}

int archive_input::read_byte_after_fill() {
    if (!fill()) return -1;
    return view_[cursor_++];
}

std::size_t archive_input::read(void* into, std::size_t count) {
    auto* destination = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < count) {
        if (cursor_ < filled_) {
            const std::size_t piece = std::min(filled_ - cursor_, count - done);
            std::memcpy(destination + done, view_ + cursor_, piece);
            cursor_ += piece;
            done += piece;
        } else if (source_ && seekable_ && count - done >= straight_read_size) {
            buffer_start_ += std::int64_t(filled_);
            filled_ = cursor_ = 0;
            if (ended_ || !place_source()) break;
            // A failed seek made the source one read forward only, whose
            // reads go through the buffer, so that moves back find them.
            if (!seekable_) continue;
            const std::size_t got = read_from_source(destination + done, count - done);
            if (got == 0) break;
            buffer_start_ += std::int64_t(got);
            done += got;
        } else if (!fill()) {
            break;
        }
    }
    return done;
}

bool archive_input::seek(std::int64_t offset) {
    if (offset >= buffer_start_ && offset <= buffer_start_ + std::int64_t(filled_)) {
        cursor_ = std::size_t(offset - buffer_start_);
        return true;
    }
    if (!source_) return seek_in_memory(offset);
    if (seekable_) {
        buffer_start_ = offset;
        filled_ = cursor_ = 0;
        ended_ = failed_;
        return true;
    }
    if (offset < buffer_start_) return false;
    cursor_ = filled_;
    while (fill()) {
        if (offset <= buffer_start_ + std::int64_t(filled_)) {
            cursor_ = std::size_t(offset - buffer_start_);
            return true;
        }
        cursor_ = filled_;
    }
    // Past the end: nothing is left to read there.
    buffer_start_ = offset;
    filled_ = cursor_ = 0;
    return true;
}

std::int64_t archive_input::size() const { return size_ >= 0 || !source_ ? size_ : size_of(*source_); }

// Past the end of the memory nothing is held; back inside it, all of it is.
bool archive_input::seek_in_memory(std::int64_t offset) {
    const bool inside = offset >= 0 && offset <= size_;
    buffer_start_ = inside ? 0 : offset;
    filled_ = inside ? std::size_t(size_) : 0;
    cursor_ = inside ? std::size_t(offset) : 0;
    return offset >= 0;
}

}  // namespace oxv::detail
