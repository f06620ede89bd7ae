// What the library's host-independent extraction (common/output_file.cpp)
// takes from the POSIX part.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "oxv/oxv.hpp"
#include "posix/descriptor_reader.hpp"
#include "posix/descriptor_sink.hpp"
#include "posix/descriptor_source.hpp"
#include "posix/file_services.hpp"
#include "posix/pending_file.hpp"

namespace oxv::detail {

// An archive's bytes from a descriptor, and the sink that writes to one.
using host_source = descriptor_source;
using host_sink = descriptor_sink;

inline host_sink sink_to_descriptor(int descriptor) { return host_sink(descriptor); }
inline void close_descriptor(int descriptor) { ::close(descriptor); }

// What opens a reader by offset of the source's file, for decodes ahead.
inline std::function<std::unique_ptr<positional_reader>()> reader_opener(const host_source& source) {
    return [descriptor = source.descriptor(), base = source.base()] { return descriptor_reader::open(descriptor, base); };
}

// The extraction directory as output_place takes it: its descriptor.
int native_directory(const extraction_directory& directory);

// Sets the file's date and mode from the entry's header through its
// descriptor, then names it (pending_file::publish).
bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header);

}  // namespace oxv::detail
