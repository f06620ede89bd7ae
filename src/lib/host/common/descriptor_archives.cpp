// What oxv::archive does with a descriptor on every host: reading an archive
// from one, and decoding an entry to one, through the host's source and sink.
#include <memory>
#include <new>

#include "api/archive_state.hpp"
#include "host_files.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

error archive::state::start_from_descriptor(int descriptor) {
    std::unique_ptr<detail::host_source> source;
    try {
        source = std::make_unique<detail::host_source>(descriptor);
    } catch (const std::bad_alloc&) {
        detail::close_descriptor(descriptor);
        return error::out_of_memory;
    }
    const bool by_offset = source->regular_file() && source->seekable();
    auto opener = detail::reader_opener(*source);
    const error result = start_from_source(std::move(source));
    if (result == error::none && by_offset) reader_by_offset = std::move(opener);
    return result;
}

error archive::state::decode_to_descriptor(int descriptor, crc_check& check) {
    detail::host_sink sink = detail::sink_to_descriptor(descriptor);
    writing = &sink;
    const error result = decode(&sink, check);
    writing = nullptr;
    return result;
}

}  // namespace oxv
