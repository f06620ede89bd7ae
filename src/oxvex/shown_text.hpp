// Names as the console shows them. Names come from the archive and may hold
// any byte; on a terminal, control bytes could move the cursor, erase lines
// or retitle the window, so there each byte below 0x20, 0x7F, and 0x80 to
// 0x9F (the controls of 8-bit terminals) shows as '?'. Elsewhere (a file, a
// pipe) names go out exactly as stored.
#pragma once

#include <string>
#include <string_view>

#include "console.hpp"

// The name as the stream shows it.
std::string shown(const console_stream& stream, std::string_view name);
