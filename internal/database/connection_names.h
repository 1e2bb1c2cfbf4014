#pragma once
// The names of the service's connections, for PostgreSQL pools and Redis
// clients alike: "master" takes the writes (and the reads that must see them),
// "slave" the reads.
namespace database {

inline constexpr const char* kMaster = "master";
inline constexpr const char* kSlave = "slave";

}  // namespace database
