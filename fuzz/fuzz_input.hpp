// What the fuzz targets share: archives read from memory by the program's own
// walk over their entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The most output the entries of one input may declare in all for them to be
// decoded: a few bytes may legitimately declare gigabytes of output, which is
// no fault but would make the input slow.
constexpr std::int64_t fuzz_output_bound = 64 << 20;

// An archive of one entry with the method and original size whose data are
// the bytes given, behind a main header, followed by the end marker.
std::vector<std::uint8_t> single_entry_archive(std::uint8_t method, std::uint32_t original_size,
                                               const std::uint8_t* data, std::size_t size);

// Runs the program's walk for the command ('L' or 'T') over the bytes as an
// archive, as oxvex l and t do with -j threads (0: one per CPU); what it
// prints is discarded.
void walk_archive(char command, const std::uint8_t* bytes, std::size_t size, int threads);

// Whether the entries the bytes hold, as far as they can be listed, declare
// at most fuzz_output_bound bytes of output in all.
bool declared_output_within_bound(const std::uint8_t* bytes, std::size_t size);
