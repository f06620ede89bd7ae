// What every fuzz target shares: a fresh run over an input held in memory,
// with the console going nowhere and fatal ending only the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/run_context.hpp"

// Declared sizes above this are skipped: a few bytes may legitimately declare
// gigabytes of output, which is no fault but would make the input slow.
constexpr std::int64_t fuzz_output_bound = 16 << 20;

// A run_context with its tables zero, the console discarded and the archive
// stream reading the bytes.
std::unique_ptr<run_context> fresh_run(char command, const std::uint8_t* bytes, std::size_t size);

// Closes what the run left open.
void end_run(run_context& context);
