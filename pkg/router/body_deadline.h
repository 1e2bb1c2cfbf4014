#pragma once
// How long a request body may take in all. A stall limit alone lets a client
// hold a connection for ever by sending a byte now and then; a body must
// therefore also arrive at a least average rate, counted after a grace time
// (the stall limit) that covers the start of any upload, small or large.
#include <chrono>
#include <cstdint>

namespace router {

// The time a body of `bytes` may take from its start: `grace` plus the bytes
// at `min_rate` bytes a second (rounded up to the millisecond). `min_rate`
// must be positive. Saturates far beyond any deadline that matters.
std::chrono::milliseconds BodyTimeAllowed(uint64_t bytes, std::chrono::milliseconds grace, uint64_t min_rate);

}  // namespace router
