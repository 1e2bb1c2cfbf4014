#pragma once
// A PostgreSQL cluster of the test's own, for tests that freeze the server
// (SIGSTOP of the postmaster and every backend) and must not stall the other
// tests of the run on the shared server. Built with the binaries of the test
// servers (TEST_PG_BIN), on a free port, with a random password; removed
// again when the object goes away.
#include <libpq-fe.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/api_process.h"
#include "tests/support/test_env.h"

namespace support {

class PrivateCluster {
 public:
  PrivateCluster() : port_(FreePort()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "pg-private-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    data_ = root_ / "data";
    password_ = RandomText();
    std::ofstream(root_ / "password") << password_;
    if (getuid() == 0) Shell("chown -R postgres:postgres '" + root_.string() + "'");
    AsDatabaseUser("'" + Env("TEST_PG_BIN") + "/initdb' -D '" + data_.string() + "' -U postgres --pwfile='" +
                   (root_ / "password").string() + "' -A scram-sha-256 -E UTF8 --locale=C.UTF-8 -N >/dev/null");
      Start();
  }

  ~PrivateCluster() {
    Thaw();
    try {
      AsDatabaseUser("'" + Env("TEST_PG_BIN") + "/pg_ctl' -D '" + data_.string() + "' -m immediate -w stop >/dev/null");
    } catch (const std::exception&) {
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  int Port() const { return port_; }
  const std::string& Password() const { return password_; }

  // Runs SQL text on one database of this cluster; throws with the server's message.
  void Exec(const std::string& dbname, const std::string& sql) const {
    std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) + " user=postgres password=" + password_ +
                           " dbname=" + dbname;
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* res = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(res);
    std::string message = PQresultErrorMessage(res);
    PQclear(res);
    PQfinish(conn);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw std::runtime_error(dbname + ": " + message);
  }

  // Stops the postmaster and then its children; nothing is answered, though
  // the kernel still accepts connections and takes bytes.
  void Freeze() {
    pid_t postmaster = Postmaster();
    kill(postmaster, SIGSTOP);
    frozen_ = Children(postmaster);
    for (pid_t child : frozen_) kill(child, SIGSTOP);
    frozen_.push_back(postmaster);
  }

  void Thaw() {
    for (pid_t pid : frozen_) kill(pid, SIGCONT);
    frozen_.clear();
  }

  // Gives the postgres account another password (two clusters named in one
  // URL share one).
  void SetPassword(const std::string& password) {
    Exec("postgres", "ALTER USER postgres PASSWORD '" + password + "'");
    password_ = password;
  }

  // Starts the server on its port (the constructor does), or stops it fast:
  // its connections are closed and new ones refused until Start.
  void Start() {
    AsDatabaseUser("'" + Env("TEST_PG_BIN") + "/pg_ctl' -D '" + data_.string() + "' -l '" +
                   (root_ / "server.log").string() + "' -w -t 60 -o '-p " + std::to_string(port_) + " -k " +
                   root_.string() + " -c listen_addresses=127.0.0.1 -c fsync=off' start >/dev/null");
  }
  void Stop() {
    AsDatabaseUser("'" + Env("TEST_PG_BIN") + "/pg_ctl' -D '" + data_.string() + "' -m fast -w stop >/dev/null");
  }

  // Makes every later transaction read-only by default (as on a demoted
  // server: writes fail with SQLSTATE 25006, and libpq's
  // target_session_attrs=read-write passes the server by), or writable again;
  // returns once the server's sessions have had time to take the change.
  void SetReadOnly(bool read_only) {
    Exec("postgres", std::string("ALTER SYSTEM SET default_transaction_read_only = ") + (read_only ? "on" : "off"));
    Exec("postgres", "SELECT pg_reload_conf()");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

 private:
  static std::string RandomText() {
    std::random_device random;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    return text;
  }

  static void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  static void AsDatabaseUser(const std::string& command) {
    Shell(getuid() == 0 ? "runuser -u postgres -- sh -c \"" + command + "\"" : command);
  }

  pid_t Postmaster() const {
    std::ifstream in(data_ / "postmaster.pid");
    pid_t pid = 0;
    if (!(in >> pid) || pid <= 0) throw std::runtime_error("no postmaster.pid in " + data_.string());
    return pid;
  }

  static std::vector<pid_t> Children(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
      pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...: the name may hold spaces, so read after the last ')'.
      auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      pid_t ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
        children.push_back(pid);
      }
    }
    closedir(proc);
    return children;
  }

  int port_;
  std::filesystem::path root_;
  std::filesystem::path data_;
  std::string password_;
  std::vector<pid_t> frozen_;
};

}  // namespace support
