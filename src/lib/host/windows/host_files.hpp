// What the library's host-independent extraction (common/output_file.cpp)
// takes from the Windows part.
#pragma once

#include <windows.h>

#include <string>

#include "oxv/oxv.hpp"
#include "windows/output_place.hpp"
#include "windows/pending_file.hpp"

namespace oxv::detail {

// The extraction directory as output_place takes it: its handle.
HANDLE native_directory(const extraction_directory& directory);

// Names the file and sets its date and attributes from the entry's header
// through its handle (pending_file::publish).
bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header);

}  // namespace oxv::detail
