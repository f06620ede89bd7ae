// What the fuzz targets share: archives read through the library from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entries whose declared sizes would bring an input's output past this are
// not decoded: a few bytes may legitimately declare gigabytes of output,
// which is no fault but would make the input slow.
constexpr std::int64_t fuzz_output_bound = 16 << 20;

// An archive of one entry with the method and original size whose data are
// the bytes given, behind a main header, followed by the end marker.
std::vector<std::uint8_t> single_entry_archive(std::uint8_t method, std::uint32_t original_size,
                                               const std::uint8_t* data, std::size_t size);

// Opens the bytes as an archive and tests or lists every entry, as oxvex t
// and l do, until the output bound.
void read_whole_archive(const std::uint8_t* bytes, std::size_t size, bool test);
