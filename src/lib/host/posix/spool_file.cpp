// The spool of a source read forward only: an unnamed file in the directory
// of TMPDIR (else /tmp), or one unlinked as soon as it is made where the file
// system holds no unnamed files, so that nothing is left behind, whatever
// ends the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "format/spooled_source.hpp"

namespace oxv::detail {

namespace {

class spool_file final : public spool {
public:
    explicit spool_file(int descriptor) : descriptor_(descriptor) {}
    ~spool_file() override { ::close(descriptor_); }
    spool_file(const spool_file&) = delete;
    spool_file& operator=(const spool_file&) = delete;

    bool append(const void* bytes, std::size_t count) override {
        const auto* from = static_cast<const char*>(bytes);
        while (count > 0) {
            const ssize_t written = ::pwrite(descriptor_, from, count, off_t(size_));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            from += written;
            count -= std::size_t(written);
            size_ += written;
        }
        return true;
    }

    std::ptrdiff_t read_at(std::int64_t offset, void* into, std::size_t count) override {
        for (;;) {
            const ssize_t got = ::pread(descriptor_, into, count, off_t(offset));
            if (got < 0 && errno == EINTR) continue;
            return got;
        }
    }

private:
    int descriptor_;
    std::int64_t size_ = 0;
};

std::string temporary_directory() {
    const char* named = std::getenv("TMPDIR");
    return named != nullptr && named[0] != '\0' ? named : "/tmp";
}

int open_unnamed(const std::string& directory) {
#if defined(OXV_UNNAMED_FILES)
    const int descriptor = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor >= 0) return descriptor;
#endif
    std::string name = directory + "/.oxv-spool-XXXXXX";
    const int made = ::mkstemp(name.data());
    if (made < 0) return -1;
    ::unlink(name.c_str());
    ::fcntl(made, F_SETFD, FD_CLOEXEC);
    return made;
}

}  // namespace

std::unique_ptr<spool> make_spool() {
    const int descriptor = open_unnamed(temporary_directory());
    if (descriptor < 0) return nullptr;
    return std::make_unique<spool_file>(descriptor);
}

}  // namespace oxv::detail
