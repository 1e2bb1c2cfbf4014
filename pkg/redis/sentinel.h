#pragma once
// Finding the servers of a Redis deployment watched by Sentinels: the current
// master, or a replica that is up, as the Sentinels report them.
#include <chrono>
#include <string>
#include <vector>

#include "pkg/result/result.h"

namespace redis {

struct Address {
  std::string host;
  int port = 0;
};

struct SentinelOptions {
  std::vector<Address> sentinels;  // asked in this order
  std::string master_name;         // the name the Sentinels monitor the master under
  std::string password;            // sent with AUTH to each Sentinel when not empty
  std::chrono::milliseconds timeout{1000};  // for each Sentinel: connecting, and each reply
};

// What a client connects to.
enum class Role {
  kMaster,   // the current master
  kReplica,  // a replica the Sentinels see up, or the master when none is
};

// Asks the Sentinels in turn (SENTINEL get-master-addr-by-name, and for a
// replica SENTINEL replicas) and gives the first answer: a replica whose
// flags hold none of s_down, o_down and disconnected, else the master. The
// error, of kind kUnavailable, gives each Sentinel's failure.
Result<Address> Locate(const SentinelOptions& options, Role role);

}  // namespace redis
