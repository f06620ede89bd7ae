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

// Whether a component of a host path means something else to Windows than a
// plain name, so that a Windows host refuses the path as unsafe: a reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any case, with or
// without an extension), a trailing dot or space (which Windows drops), a
// stream or drive mark ':', a separator '\\', a control character, or a
// character Windows keeps for patterns and redirection (< > " | ? *).
bool unsafe_windows_component(std::string_view component);

// Whether a Windows host refuses the host path: unsafe_output_name, or a
// component that unsafe_windows_component refuses.
bool unsafe_windows_output_name(std::string_view name);

}  // namespace oxv::detail
