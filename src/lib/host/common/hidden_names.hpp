// The hidden names under which a file is written until it is complete, the
// same on every host: a prefix and 12 hex digits.
#pragma once

#include <cstdint>
#include <string>

namespace oxv::detail {

// The hidden name tried at each attempt: the prefix and 12 hex digits.
using hidden_name_source = std::string (*)(const char* prefix, unsigned attempt);

// A fresh random name at every call.
std::string random_hidden_name(const char* prefix, unsigned attempt);

// How many hidden names are tried, each made only where nothing has the
// name, before creating fails with EEXIST.
constexpr unsigned hidden_name_tries = 16;

// The running process's number, which the host gives.
std::uint64_t current_process_number();

}  // namespace oxv::detail
