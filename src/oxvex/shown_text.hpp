// Names as the console shows them. Names come from the archive and may hold
// any byte; on a terminal, control bytes could move the cursor, erase lines
// or retitle the window, so there each control character shows as '?'. On a
// terminal that shows UTF-8, names are shown as read in UTF-8 (the control
// characters being those below U+0020, U+007F and U+0080 to U+009F, and the
// invisible ones that change the direction or joining of the text around
// them, which show as '?' too), and columns are counted in characters; on any other terminal each byte below
// 0x20, 0x7F, and 0x80 to 0x9F (the controls of 8-bit terminals) shows as
// '?'. Elsewhere (a file, a pipe) names go out exactly as stored, unless
// --names asked for them read: such a stream then shows them as a terminal
// that shows UTF-8 does (console_stream::utf8).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console.hpp"
#include "oxv/oxv.hpp"

// A name of the host (a path, the archive's file name) as the stream shows
// it; on a UTF-8 terminal each byte that starts no well-formed sequence
// shows as U+FFFD.
std::string shown(const console_stream& stream, std::string_view name);

// An entry's bare name or stored path as the stream shows it: read in the
// mode on a UTF-8 terminal, elsewhere as stored.
std::string shown_name(const console_stream& stream, const oxv::entry_header& header, oxv::name_form form,
                       oxv::name_mode mode);

// UTF-8 text with each control character as '?', and so each invisible
// character that changes the direction of the text around it, joins it or
// breaks its line (bidirectional marks, embeddings, overrides and isolates,
// zero-width spaces and joiners, the line and paragraph separators), which
// could make a name show as another.
std::string without_controls(std::string_view utf8);

// How many columns the shown text takes: its characters on a UTF-8
// terminal, else its bytes.
std::size_t shown_width(const console_stream& stream, std::string_view text);

// The shown text followed by blanks up to width columns.
std::string padded(const console_stream& stream, std::string text, std::size_t width);
