// What the library's host-independent extraction (common/output_file.cpp)
// takes from the POSIX part.
#pragma once

#include <string>

#include "oxv/oxv.hpp"
#include "posix/file_services.hpp"
#include "posix/pending_file.hpp"

namespace oxv::detail {

// The extraction directory as output_place takes it: its descriptor.
int native_directory(const extraction_directory& directory);

// Sets the file's date and mode from the entry's header through its
// descriptor, then names it (pending_file::publish).
bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header);

}  // namespace oxv::detail
