#pragma once
// Waiting in a test for what another thread or process brings about.
#include <chrono>
#include <thread>

namespace support {

// Asks `condition` every 50 ms until it holds or `limit` passes, and gives
// its last answer.
template <class Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace support
