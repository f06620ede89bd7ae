// The spool of a source read forward only, for the core built without the
// POSIX part: a temporary file of the C library, removed once closed.
#include <cstdio>

#include "format/spooled_source.hpp"

namespace oxv::detail {

namespace {

class spool_file final : public spool {
public:
    explicit spool_file(std::FILE* file) : file_(file) {}
    ~spool_file() override { std::fclose(file_); }
    spool_file(const spool_file&) = delete;
    spool_file& operator=(const spool_file&) = delete;

    bool append(const void* bytes, std::size_t count) override {
        return std::fseek(file_, 0, SEEK_END) == 0 && std::fwrite(bytes, 1, count, file_) == count;
    }

    std::ptrdiff_t read_at(std::int64_t offset, void* into, std::size_t count) override {
        if (std::fseek(file_, long(offset), SEEK_SET) != 0) return -1;
        const std::size_t got = std::fread(into, 1, count, file_);
        return got == 0 && std::ferror(file_) ? -1 : std::ptrdiff_t(got);
    }

private:
    std::FILE* file_;
};

}  // namespace

std::unique_ptr<spool> make_spool() {
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) return nullptr;
    return std::make_unique<spool_file>(file);
}

}  // namespace oxv::detail
