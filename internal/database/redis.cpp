/*
 * Turns the "redis" configuration object into a map of named clients and swaps that map in as a
 * whole. Connect checks and opens the entries one after another into a private map, then hands it
 * to Publish; Get searches whatever map Current returns, so a lookup does not wait for connections
 * being opened. Two locks divide the work: lifecycle_lock_ is held for the whole of a Connect or
 * Close, db_lock_ just while the pointer is copied or replaced. Reconnecting does not take
 * lifecycle_lock_ itself, because Connect acquires it and a std::mutex is not recursive.
 */
#include "internal/database/redis.h"

#include <algorithm>
#include <cctype>

#include "internal/database/connection_url.h"

namespace database {
namespace {

constexpr const char* kLocalHost = "127.0.0.1";
constexpr int kDefaultPort = 6379;
// The member of the "redis" object that names the Sentinels, not a client.
constexpr const char* kSentinel = "sentinel";

// An absent member gives the same empty text as one set to "", so callers treat both as not set.
// Numbers become text too: a port 6390 and a port "6390" read alike.
std::string Member(const config::Value& entry, const char* name) {
  auto found = entry.find(name);
  return found == entry.end() ? std::string() : config::TextForm(*found);
}

// A host that would not stay a host inside a redis:// address.
bool UnusableHost(const std::string& host) {
  // The parameter is an unsigned char because isspace and iscntrl are undefined for the negative
  // values a plain char may hold.
  return std::any_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isspace(c) || std::iscntrl(c) || c == '/' || c == '?' || c == '#' || c == '@';
  });
}

}  // namespace

Result<redis::Options> RedisOptions(const config::Value& entry) {
  redis::Options options;
  options.password = Member(entry, "password");
  const std::string host = Member(entry, "host");
  // An empty host passes, since any_of is false over no characters, and gets the default on the
  // next line.
  if (UnusableHost(host)) return Err("invalid host \"" + host + "\"");
  options.host = host.empty() ? kLocalHost : host;
  const std::string port = Member(entry, "port");
  if (port.empty()) {
    options.port = kDefaultPort;
  } else {
    auto number = config::ParseWhole(port);
    // The range is checked before the cast to int: 0 and 70000 end here, as does a text that is no
    // whole number, such as "6379.5".
    if (!number || *number < 1 || *number > 65535) return Err("invalid port \"" + port + "\"");
    options.port = static_cast<int>(*number);
  }
  return options;
}

Result<redis::SentinelOptions> SentinelSettings(const config::Value& sentinel) {
  if (!sentinel.is_object()) return Err("redis.sentinel must be an object");
  redis::SentinelOptions options;
  const auto addresses = sentinel.find("addresses");
  if (addresses == sentinel.end() || !addresses->is_array() || addresses->empty()) {
    return Err("redis.sentinel.addresses must be a list of \"host:port\" texts");
  }
  for (const config::Value& entry : *addresses) {
    if (!entry.is_string()) return Err("redis.sentinel.addresses must be a list of \"host:port\" texts, not " + entry.dump());
    auto server = ParseServer(entry.get<std::string>());
    if (!server) return Err("redis.sentinel.addresses: " + server.message());
    std::string host = server->host;
    // An IPv6 host arrives in its brackets, which are dropped here: "[::1]" has five characters,
    // and substr(1, 3) leaves "::1".
    if (host.front() == '[') host = host.substr(1, host.size() - 2);
    options.sentinels.push_back({std::move(host), std::stoi(server->port)});
  }
  const auto name = sentinel.find("master_name");
  // The type test has to come before get<std::string>, which throws on a value of another type.
  if (name == sentinel.end() || !name->is_string() || name->get<std::string>().empty()) {
    return Err("redis.sentinel.master_name must be a text that is not empty");
  }
  options.master_name = name->get<std::string>();
  options.password = Member(sentinel, "password");
  return options;
}

Redis::Redis(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger)
    : Config(std::move(config)), Logger(std::move(logger)), DB(std::make_shared<const Clients>()) {}

std::shared_ptr<Redis> NewRedis(std::shared_ptr<config::ConfigInterface> config, logger::LogPtr logger) {
  return std::make_shared<Redis>(std::move(config), std::move(logger));
}

std::shared_ptr<const Redis::Clients> Redis::Current() const {
  std::lock_guard lock(db_lock_);
  return DB;
}

void Redis::Publish(std::shared_ptr<const Clients> clients) {
  std::lock_guard lock(db_lock_);
  DB = std::move(clients);
}

void Redis::Connect() {
  std::lock_guard lifecycle(lifecycle_lock_);
  const std::optional<config::Value> entries = Config->Get("redis");
  // Fatal ends the process, so the code below can dereference entries and rely on an object.
  if (!entries || !entries->is_object()) Logger->Fatal("Parse paramater redis config error");

  std::optional<redis::SentinelOptions> sentinel;
  if (const auto found = entries->find(kSentinel); found != entries->end()) {
    auto settings = SentinelSettings(*found);
    if (!settings) Logger->Fatal("redis settings: " + settings.message());
    sentinel = std::move(*settings);
  }

  auto clients = std::make_shared<Clients>();
  for (const auto& [name, entry] : entries->items()) {
    if (name == kSentinel) continue;
    Logger->Info("Parse config " + name);
    if (!entry.is_object()) Logger->Fatal("Parse paramater redis config error");
    auto options = RedisOptions(entry);
    Logger->Info("Connecting to Redis " + name);
    if (!options) {
      Logger->Error("unable to parse redis URL " + options.message());
      Logger->Info("Connected");
      continue;
    }
    if (sentinel) {
      // Each client gets its own copy of the Sentinel settings, because the entries after it need
      // them as well.
      options->discovery = redis::Options::Discovery{*sentinel, name == kSlave ? redis::Role::kReplica : redis::Role::kMaster};
    }
    // Captures copies of the logger and the name, not the registry: a client handed out by Get can
    // outlive both this loop and the registry.
    options->on_unavailable = [logger = Logger, name](const std::string& error) {
      logger->Error("redis " + name + " unavailable", {logger::ErrorText("error", error)});
    };
    if (auto client = redis::Open(*options, redis::NamedCommandStats(name)); client) {
      clients->emplace(name, std::move(client).value());
    } else if (sentinel) {
      Logger->Error("unable to connect to redis: " + client.message() + "; looking again at the next command");
      // The options can be moved out here: Open is done with them, and nothing later in this turn
      // of the loop reads them.
      clients->emplace(name, redis::Unopened(std::move(options).value(), redis::NamedCommandStats(name)));
    } else {
      Logger->Error("unable to connect to redis: " + client.message());
    }
    Logger->Info("Connected");
  }
  Publish(std::move(clients));
}

std::shared_ptr<redis::Client> Redis::Get(const std::string& name) const {
  // The local copy keeps the map alive during the lookup, even if a Connect publishes another one
  // meanwhile.
  auto clients = Current();
  auto found = clients->find(name);
  return found == clients->end() ? nullptr : found->second;
}

void Redis::Close() {
  std::lock_guard lifecycle(lifecycle_lock_);
  // DB keeps this map alive through the loop, since no Connect can replace it while
  // lifecycle_lock_ is held. Unlike Reconnecting, this closes a client even when a caller still
  // holds it.
  for (const auto& [name, client] : *Current()) {
    Logger->Info("Close Connection " + name);
    client->Close();
    Logger->Info("Close Connection Done");
  }
  Publish(std::make_shared<const Clients>());
}

// The new clients take over before the old ones are let go, so that a
// request during a reconnection always finds a client, and one that took an
// old client just before finishes on it. An old client is not closed: it
// closes once its last user is done.
void Redis::Reconnecting() {
  // Holding the old map until the end also means that Publish does not destroy it, and its
  // clients, while db_lock_ is held.
  const auto previous = Current();
  Connect();
  for (const auto& [name, client] : *previous) {
    Logger->Info("Close Connection " + name);
    Logger->Info("Close Connection Done");
  }
}

void Redis::RegisterCallback() {
  Config->RegisterOnChangeCallback([self = weak_from_this()] {
    // The locked pointer keeps the registry alive until Reconnecting returns; once the registry is
    // gone, a change does nothing. A strong capture would form a cycle, as the registry owns
    // Config and Config keeps the callback.
    if (auto redis = self.lock()) redis->Reconnecting();
  });
}

}  // namespace database
