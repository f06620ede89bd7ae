// Sizes as the programs' options take them: "4096", "64K", "100M", "2G".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A whole number of bytes from 1 on, or of KiB, MiB or GiB with the suffix
// K, M or G in either case; none when malformed, 0, or above most.
std::optional<std::uint64_t> size_in_bytes(std::string_view text, std::uint64_t most);
