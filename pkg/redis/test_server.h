#pragma once
// Test helpers: the shared test Redis named by the environment, a private
// redis-server that a test starts, stops and pauses itself (a replica when
// asked), a private Sentinel, and raw commands
// that check the server's state without going through the client.
#include <hiredis/hiredis.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkg/redis/options.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace redis::testing {

// The shared test server of the test command.
inline Options SharedServer() {
  Options options;
  options.host = support::Env("TEST_REDIS_HOST");
  options.port = std::atoi(support::Env("TEST_REDIS_PORT").c_str());
  options.password = support::Env("TEST_REDIS_PASSWORD");
  return options;
}

// A key prefix of this test process, so parallel test processes sharing one
// server never see each other's keys.
inline std::string KeyPrefix(const std::string& name) { return "test:" + std::to_string(getpid()) + ":" + name + ":"; }

using support::FreePort;

// Sends one command on a connection of its own and returns the reply's
// integer or text (an error reply's text too); throws when the server
// cannot be reached.
struct RawReply {
  int type = 0;
  long long integer = 0;
  std::string text;
};

inline RawReply Raw(const Options& options, const std::vector<std::string>& args) {
  redisContext* context = redisConnect(options.host.c_str(), options.port);
  if (context == nullptr || context->err != 0) {
    std::string why = context ? context->errstr : "no context";
    redisFree(context);
    throw std::runtime_error("raw connect: " + why);
  }
  auto send = [&](const std::vector<std::string>& command) {
    std::vector<const char*> argv;
    std::vector<size_t> lengths;
    for (const auto& a : command) {
      argv.push_back(a.data());
      lengths.push_back(a.size());
    }
    auto* reply = static_cast<redisReply*>(redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data()));
    if (reply == nullptr) throw std::runtime_error(std::string("raw command: ") + context->errstr);
    RawReply out{reply->type, reply->integer, reply->str ? std::string(reply->str, reply->len) : ""};
    freeReplyObject(reply);
    return out;
  };
  try {
    if (!options.password.empty()) send({"AUTH", options.password});
    RawReply reply = send(args);
    redisFree(context);
    return reply;
  } catch (...) {
    redisFree(context);
    throw;
  }
}

// A redis-server of the test's own on 127.0.0.1, without persistence.
class PrivateServer {
 public:
  explicit PrivateServer(int port = FreePort()) : port_(port) { Start(); }
  // A server started with further command-line arguments ({"--replicaof", "127.0.0.1", "6379"}).
  PrivateServer(std::vector<std::string> extra_args, int port = FreePort())
      : port_(port), extra_args_(std::move(extra_args)) {
    Start();
  }
  ~PrivateServer() { Stop(); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  int port() const { return port_; }
  Options options() const {
    Options options;
    options.port = port_;
    options.password = password_;
    return options;
  }

  // Sets the password through CONFIG SET, binary safe whatever it holds
  // (the command line of redis-server would re-parse quotes and backslashes).
  void RequirePassword(const std::string& password) {
    RawReply reply = Raw(options(), {"CONFIG", "SET", "requirepass", password});
    if (reply.type != REDIS_REPLY_STATUS) throw std::runtime_error("CONFIG SET requirepass: " + reply.text);
    password_ = password;
  }

  void Start() {
    const std::string port = std::to_string(port_);
    std::vector<std::string> args{"redis-server", "--port", port, "--bind", "127.0.0.1", "--save", "",
                                  "--appendonly", "no", "--dir", "/tmp", "--logfile", "/dev/null"};
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "redis-server", nullptr, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start redis-server");
    const std::string password = password_;
    password_.clear();
    const bool answering = support::Eventually(
        [&] {
          try {
            return Raw(options(), {"PING"}).type == REDIS_REPLY_STATUS;
          } catch (const std::runtime_error&) {
            return false;
          }
        },
        std::chrono::seconds(5));
    if (!answering) throw std::runtime_error("redis-server did not start on port " + port);
    if (!password.empty()) RequirePassword(password);
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Freezes the server: connections stay open but nothing is answered.
  void Pause() { kill(pid_, SIGSTOP); }
  void Resume() { kill(pid_, SIGCONT); }

 private:
  int port_;
  std::vector<std::string> extra_args_;
  pid_t pid_ = 0;
  std::string password_;
};

// A redis-sentinel of the test's own on 127.0.0.1 that monitors the master at
// `master_port` as "freight" (quorum 1) and declares it down after
// `down_after`; its configuration file, which Sentinel rewrites, lives in a
// temporary folder removed with it.
class PrivateSentinel {
 public:
  explicit PrivateSentinel(int master_port, std::chrono::milliseconds down_after = std::chrono::milliseconds(500))
      : port_(FreePort()) {
    char dir[] = "/tmp/sentinel-test-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    const std::string file = dir_ + "/sentinel.conf";
    const std::string down = std::to_string(down_after.count());
    {
      std::ofstream conf(file);
      conf << "port " << port_ << "\nbind 127.0.0.1\ndir " << dir_ << "\nlogfile \"\"\n"
           << "sentinel monitor freight 127.0.0.1 " << master_port << " 1\n"
           << "sentinel down-after-milliseconds freight " << down << "\n"
           << "sentinel failover-timeout freight 5000\n";
    }
    std::vector<std::string> args{"redis-sentinel", file};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "redis-sentinel", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start redis-sentinel");
    Options at;
    at.port = port_;
    const bool answering = support::Eventually(
        [&] {
          try {
            return Raw(at, {"PING"}).type == REDIS_REPLY_STATUS;
          } catch (const std::runtime_error&) {
            return false;
          }
        },
        std::chrono::seconds(5));
    if (!answering) throw std::runtime_error("redis-sentinel did not start on port " + std::to_string(port_));
  }
  ~PrivateSentinel() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(dir_);
  }
  PrivateSentinel(const PrivateSentinel&) = delete;
  PrivateSentinel& operator=(const PrivateSentinel&) = delete;

  int port() const { return port_; }
  // The port of the master the Sentinel names now (0 when it names none).
  int MasterPort() const {
    Options at;
    at.port = port_;
    redisContext* context = redisConnect(at.host.c_str(), at.port);
    if (context == nullptr || context->err != 0) {
      redisFree(context);
      return 0;
    }
    auto* reply = static_cast<redisReply*>(redisCommand(context, "SENTINEL get-master-addr-by-name freight"));
    int port = 0;
    if (reply != nullptr && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2) {
      port = std::atoi(reply->element[1]->str);
    }
    if (reply != nullptr) freeReplyObject(reply);
    redisFree(context);
    return port;
  }

 private:
  int port_;
  std::string dir_;
  pid_t pid_ = 0;
};

}  // namespace redis::testing
