#pragma once
// Starts the real `api` binary for end-to-end tests: a temporary project-like
// folder holds config.json, logs/ and cmd/api (the working directory, so that
// ../../config.json resolves), the service listens on a free port with a Redis
// server of its own (login records of parallel tests must not meet), and the
// process is killed when the fixture goes away.
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pkg/redis/test_server.h"
#include "tests/support/eventually.h"
#include "tests/support/free_port.h"
#include "tests/support/http_client.h"
#include "tests/support/test_env.h"

namespace support {

// The settings block of one environment for the test servers, with `dbname`
// as the database; callers adjust members before starting the service.
inline nlohmann::json TestSettings(const std::string& dbname, int port) {
  nlohmann::json pg = {{"host", Env("TEST_PG_HOST")}, {"port", std::stoi(Env("TEST_PG_PORT"))}, {"ssl", "disable"}};
  nlohmann::json rd = {{"host", Env("TEST_REDIS_HOST")}, {"port", std::stoi(Env("TEST_REDIS_PORT"))},
                       {"password", Env("TEST_REDIS_PASSWORD")}};
  return {
      {"app", {{"host", "127.0.0.1"}, {"port", port}}},
      {"cookie", {{"name", "token"}, {"expiry_time", 3600}}},
      {"jwt", {{"secret", "test-secret-" + std::to_string(getpid())}, {"expiry_time", 3600}}},
      {"database",
       {{"username", Env("TEST_PG_USER")},
        {"password", Env("TEST_PG_PASSWORD")},
        {"database", dbname},
        {"master", pg},
        {"slave", pg},
        {"logger", {{"filename", "../../logs/db.log"}}}}},
      {"logger", {{"filename", "../../logs/app.log"}}},
      {"redis", {{"master", rd}, {"slave", rd}}},
  };
}

class ApiProcess {
 public:
  // `settings` is the block of the environment "test".
  // With `wait_until_serving` false the process is only started (see WaitExit).
  // A non-empty `docs` is linked as the folder the service serves under /docs.
  explicit ApiProcess(const nlohmann::json& settings, bool wait_until_serving = true,
                      const std::filesystem::path& docs = {}) {
    root_ = std::filesystem::temp_directory_path() / ("api-e2e-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "cmd" / "api");
    std::filesystem::create_directories(root_ / "logs");
    if (!docs.empty()) std::filesystem::create_directory_symlink(std::filesystem::absolute(docs), root_ / "docs");
    WriteConfig(settings);
    port_ = settings["app"]["port"].get<int>();
    Start(wait_until_serving);
  }

  ~ApiProcess() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Writes config.json with the Redis entries pointed at the private server.
  void WriteConfig(nlohmann::json settings, const std::string& env = "test") {
    // Every process has a Redis server of its own in place of the shared test
    // server, unless an entry names another server (a replica): the entries
    // then stay as given.
    if (settings.contains("redis") && settings["redis"].is_object() && !NamesOtherRedis(settings["redis"])) {
      for (auto& [name, entry] : settings["redis"].items()) {
        if (entry.is_object()) {
          entry["port"] = redis_.port();
          entry["password"] = "";
        }
      }
    }
    nlohmann::json doc = {{"env", env}, {"config", {{env, settings}}}};
    std::ofstream(root_ / "config.json.tmp") << doc.dump(2);
    std::filesystem::rename(root_ / "config.json.tmp", root_ / "config.json");
  }

  void Start(bool wait_until_serving = true) {
    std::string bin = Env("API_BIN");
    if (bin.empty()) throw std::runtime_error("API_BIN is not set");
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir((root_ / "cmd" / "api").c_str()) != 0) _exit(127);
      int out = open((root_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      int err = open((root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
      dup2(err, 2);
      execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!wait_until_serving) return;
    bool exited = false;
    const bool serving = Eventually(
        [&] {
          exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
          if (exited) return true;
          try {
            return HttpClient(port_).Get("/ping").status == 200;
          } catch (const std::exception&) {
            return false;
          }
        },
        std::chrono::seconds(20));
    if (exited) {
      pid_ = -1;
      throw std::runtime_error("api exited at start-up: " + ReadFile((root_ / "stderr.txt").string()) +
                               ReadFile((root_ / "stdout.txt").string()));
    }
    if (!serving) throw std::runtime_error("api did not answer /ping in time");
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Sends `number` to the running process.
  void Signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }

  // The exit status of a process that is expected to end by itself, or -1
  // when it is still running after `limit`.
  int WaitExit(std::chrono::seconds limit = std::chrono::seconds(20)) {
    int exit_status = -1;
    Eventually(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          pid_ = -1;
          exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    return exit_status;
  }

  int Port() const { return port_; }
  // The service's own Redis server.
  redis::Options RedisOptions() const { return redis_.options(); }
  const std::filesystem::path& Root() const { return root_; }
  HttpClient Client() const { return HttpClient(port_); }
  std::string AppLog() const { return Slurp(root_ / "logs" / "app.log"); }
  std::string DbLog() const { return Slurp(root_ / "logs" / "db.log"); }
  std::string Stdout() const { return Slurp(root_ / "stdout.txt"); }
  std::string Stderr() const { return Slurp(root_ / "stderr.txt"); }

  // Polls until `pred(text of file)` holds or the deadline passes.
  template <class Pred>
  bool WaitFor(const std::filesystem::path& file, Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) const {
    return Eventually([&] { return pred(Slurp(file)); }, limit);
  }

 private:
  static bool NamesOtherRedis(const nlohmann::json& entries) {
    for (const auto& [name, entry] : entries.items()) {
      if (entry.is_object() && entry.contains("port") && entry["port"] != std::stoi(Env("TEST_REDIS_PORT"))) return true;
    }
    return false;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  redis::testing::PrivateServer redis_;
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace support
