// What oxv::archive does through POSIX: opening a path or a descriptor, and
// decoding to a descriptor.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "api/archive_state.hpp"
#include "oxv/oxv.hpp"
#include "posix/descriptor_reader.hpp"
#include "posix/descriptor_sink.hpp"
#include "posix/descriptor_source.hpp"

namespace oxv {

error archive::state::start_from_descriptor(int descriptor) {
    std::unique_ptr<detail::descriptor_source> source;
    try {
        source = std::make_unique<detail::descriptor_source>(descriptor);
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        return error::out_of_memory;
    }
    const bool by_offset = source->regular_file() && source->seekable();
    const int kept_descriptor = source->descriptor();
    const std::int64_t base = source->base();
    const error result = start_from_source(std::move(source));
    if (result == error::none && by_offset) {
        reader_by_offset = [kept_descriptor, base] { return detail::descriptor_reader::open(kept_descriptor, base); };
    }
    return result;
}

error archive::state::decode_to_descriptor(int descriptor, crc_check& check) {
    detail::descriptor_sink sink(descriptor);
    writing = &sink;
    const error result = decode(&sink, check);
    writing = nullptr;
    return result;
}

error archive::open(const std::string& path) {
    return open_with([&](state& s) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        const int cause = descriptor < 0 || fstat(descriptor, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (cause == 0) return s.start_from_descriptor(descriptor);
        if (descriptor >= 0) ::close(descriptor);
        return s.cannot_open(path, cause);
    });
}

error archive::open_descriptor(int descriptor) {
    return open_with([&](state& s) {
        const int duplicate = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return s.cannot_open("", descriptor < 0 ? EBADF : errno);
        return s.start_from_descriptor(duplicate);
    });
}

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    return state::call(state_.get(), [&](state& s) {
        return descriptor < 0 ? error::misuse : s.decode_to_descriptor(descriptor, check);
    });
}

}  // namespace oxv
