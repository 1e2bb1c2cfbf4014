#include "internal/database/redis.h"

#include <algorithm>
#include <cctype>

namespace database {
namespace {

constexpr const char* kLocalHost = "127.0.0.1";
constexpr int kDefaultPort = 6379;

std::string Member(const config::Value& entry, const char* name) {
  auto found = entry.find(name);
  return found == entry.end() ? std::string() : config::TextForm(*found);
}

// A host that would not stay a host inside a redis:// address.
bool UnusableHost(const std::string& host) {
  return std::any_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isspace(c) || std::iscntrl(c) || c == '/' || c == '?' || c == '#' || c == '@';
  });
}

}  // namespace

Result<redis::Options> RedisOptions(const config::Value& entry) {
  redis::Options options;
  options.password = Member(entry, "password");
  const std::string host = Member(entry, "host");
  if (UnusableHost(host)) return Err("invalid host \"" + host + "\"");
  options.host = host.empty() ? kLocalHost : host;
  const std::string port = Member(entry, "port");
  if (port.empty()) {
    options.port = kDefaultPort;
  } else {
    auto number = config::ParseWhole(port);
    if (!number || *number < 1 || *number > 65535) return Err("invalid port \"" + port + "\"");
    options.port = static_cast<int>(*number);
  }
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
  if (!entries || !entries->is_object()) Logger->Fatal("Parse paramater redis config error");

  auto clients = std::make_shared<Clients>();
  for (const auto& [name, entry] : entries->items()) {
    Logger->Info("Parse config " + name);
    if (!entry.is_object()) Logger->Fatal("Parse paramater redis config error");
    auto options = RedisOptions(entry);
    Logger->Info("Connecting to Redis " + name);
    if (!options) {
      Logger->Error("unable to parse redis URL " + options.message());
    } else if (auto client = redis::Open(std::move(options).value(), redis::NamedCommandStats(name)); !client) {
      Logger->Error("unable to connect to redis: " + client.message());
    } else {
      clients->emplace(name, std::move(client).value());
    }
    Logger->Info("Connected");
  }
  Publish(std::move(clients));
}

std::shared_ptr<redis::Client> Redis::Get(const std::string& name) const {
  auto clients = Current();
  auto found = clients->find(name);
  return found == clients->end() ? nullptr : found->second;
}

void Redis::Close() {
  std::lock_guard lifecycle(lifecycle_lock_);
  for (const auto& [name, client] : *Current()) {
    Logger->Info("Close Connection " + name);
    client->Close();
    Logger->Info("Close Connection Done");
  }
  Publish(std::make_shared<const Clients>());
}

void Redis::Reconnecting() {
  Close();
  Connect();
}

void Redis::RegisterCallback() {
  Config->RegisterOnChangeCallback([self = weak_from_this()] {
    if (auto redis = self.lock()) redis->Reconnecting();
  });
}

}  // namespace database
