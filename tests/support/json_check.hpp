// A strict check of JSON text: one value, whole, with valid UTF-8 and no raw
// control characters in strings. Enough to tell whether a program could
// parse what oxvex prints.
#pragma once

#include <string_view>

bool is_valid_json(std::string_view text);
