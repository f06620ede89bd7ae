// The names extraction gives its outputs, as rules on text alone: the host
// path of a stored name and which paths may be made below a directory. The
// walk of the file system (extract/file_services) and writers of other
// containers apply the same rules.
#pragma once

#include <string>
#include <string_view>

namespace oxv::detail {

// The host path of a stored name: '\' becomes '/', a drive prefix and leading
// separators are removed.
std::string host_output_name(std::string_view stored);

// Whether extraction refuses the host path before anything is made: it is
// empty, absolute, or has a ".." component, which could climb out of the
// extraction directory.
bool unsafe_output_name(std::string_view name);

}  // namespace oxv::detail
