#pragma once
// Test helpers: the shared test Redis named by the environment, a private
// redis-server that a test starts, stops and pauses itself, and raw commands
// that check the server's state without going through the client.
#include <hiredis/hiredis.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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
  pid_t pid_ = 0;
  std::string password_;
};

}  // namespace redis::testing
