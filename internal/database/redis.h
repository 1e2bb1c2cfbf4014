#pragma once
// The registry of the service's Redis clients: one client per entry of the
// "redis" configuration object, handed out by name and reopened as a whole
// after every configuration change. With a "sentinel" member the clients
// find their server through the Sentinels: "slave" a replica that is up (or
// the master), every other entry the master; the entries' host and port are
// then not used.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "internal/config/config.h"
#include "internal/database/connection_names.h"
#include "internal/logger/log.h"
#include "pkg/redis/client.h"
#include "pkg/result/result.h"

namespace database {

class RedisInterface {
 public:
  virtual ~RedisInterface() = default;
  // Opens every configured client and publishes them; a client that cannot
  // be opened is logged and left out, except with Sentinels: that client is
  // kept (logged) and looks for its server again at its next command.
  virtual void Connect() = 0;
  // The client registered under `name`, or nullptr.
  virtual std::shared_ptr<redis::Client> Get(const std::string& name) const = 0;
  // Reconnects all clients after every configuration change.
  virtual void RegisterCallback() = 0;
};

// Made by NewRedis: the change callback holds the registry through a weak
// reference, so it must be owned by a shared_ptr.
class Redis : public RedisInterface, public std::enable_shared_from_this<Redis> {
 public:
  Redis(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger);

  void Connect() override;
  std::shared_ptr<redis::Client> Get(const std::string& name) const override;
  void RegisterCallback() override;

  // Closes every registered client and empties the registry.
  void Close();
  // Connect, then let the clients it replaces go.
  void Reconnecting();

 private:
  using Clients = std::map<std::string, std::shared_ptr<redis::Client>>;

  std::shared_ptr<const Clients> Current() const;
  void Publish(std::shared_ptr<const Clients> clients);

  std::shared_ptr<config::ConfigInterface> Config;
  // The "DB" logger; every message of the registry goes to it.
  logger::LogPtr Logger;
  // The published map, replaced as a whole; readers copy the pointer under
  // db_lock_ and use their copy without holding it.
  mutable std::mutex db_lock_;
  std::shared_ptr<const Clients> DB;
  // Keeps a Connect and a Close from interleaving.
  std::mutex lifecycle_lock_;
};

// The registry, empty until Connect.
std::shared_ptr<Redis> NewRedis(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger);

// The server address and password of one configuration entry: "host",
// "port" and "password" in their text form, missing ones empty. An empty
// host is the local host and an empty port 6379; a host or port that cannot
// name a server is an error.
Result<redis::Options> RedisOptions(const config::Value& entry);

// The "redis.sentinel" object: "addresses", a non-empty list of "host:port"
// texts, "master_name", the name the Sentinels monitor (not empty), and an
// optional "password" for the Sentinels themselves. The error says which
// member is wrong and why.
Result<redis::SentinelOptions> SentinelSettings(const config::Value& sentinel);

}  // namespace database
