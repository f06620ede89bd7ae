// What the library's host-independent extraction (common/output_file.cpp)
// takes from the Windows part.
#pragma once

#include <io.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "oxv/oxv.hpp"
#include "windows/handle_io.hpp"
#include "windows/handles.hpp"
#include "windows/output_place.hpp"
#include "windows/pending_file.hpp"

namespace oxv::detail {

// An archive's bytes from a descriptor of the C library, and the sink that
// writes to one, both through its handle.
using host_source = handle_source;
using host_sink = handle_sink;

inline host_sink sink_to_descriptor(int descriptor) { return host_sink(handle_of(descriptor)); }
inline void close_descriptor(int descriptor) { _close(descriptor); }

// What opens a reader by offset of the source's file, for decodes ahead.
inline std::function<std::unique_ptr<positional_reader>()> reader_opener(const host_source& source) {
    return [handle = source.handle(), base = source.base()] { return handle_reader::open(handle, base); };
}

// The extraction directory as output_place takes it: its handle.
HANDLE native_directory(const extraction_directory& directory);

// Names the file and sets its date and attributes from the entry's header
// through its handle (pending_file::publish).
bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header);

}  // namespace oxv::detail
