#pragma once
// What the clients opened under one connection name ("master", "slave") have
// sent, for the metrics exposition. A name's counts last as long as the
// process, so they go on across the clients that replace each other under
// that name (a reload of the configuration reopens them); relaxed atomics,
// so a command pays no lock for them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace redis {

struct CommandStats {
  std::atomic<uint64_t> commands{0};
  // Commands that failed: no connection could be had (the server down, the
  // client closed), the connection broke or timed out, or the server
  // answered with an error.
  std::atomic<uint64_t> failures{0};
};

// The counts of the clients named `name`, made on first use.
std::shared_ptr<CommandStats> NamedCommandStats(const std::string& name);
// Every name asked for so far with its counts, in name order.
std::vector<std::pair<std::string, std::shared_ptr<CommandStats>>> AllNamedCommandStats();

}  // namespace redis
