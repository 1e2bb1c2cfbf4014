#pragma once
// A thread-safe pool of libpq connections to one database.
//
// The pool holds one connection text or several (the same database over
// the same servers, listed in other orders): each new connection takes the
// next text in turn, so that a multi-host URL whose first usable server
// differs from text to text spreads the connections over those servers.
//
// A statement takes an idle connection or opens a new one, and gives it back
// when done. At most `PoolLimits::max_open` connections are open at once; a
// statement that finds them all in use waits for one up to
// `PoolLimits::wait`, then fails with kDatabaseBusy (ErrorKind::kUnavailable).
// Waiting statements are served in the order they came: a connection given
// back goes straight to the one that has waited longest (and a connection
// that leaves the pool hands that one its place to open a new one), and a
// newcomer queues behind them.
// At most `max_idle` connections are kept idle, each for at most
// `max_idle_time` (closed at the pool's next use after that). A connection
// that failed at connection level (or that the server closed while it sat
// idle) is dropped instead of reused, so after a server restart the pool
// reconnects by itself; only the statements that were on the dropped
// connections fail. When the failure says the server is gone or no longer
// takes writes (a demoted primary), the idle connections go too: the next
// statement connects anew, and a multi-host URL then finds the server that
// took over. Such failures, and a connection that cannot be opened, are of
// kind kUnavailable with the text kDatabaseUnavailable (libpq's own text goes
// to the tracer).
// The pool keeps its part of the gauges of its PoolStats current and counts
// its failures and statement times there.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/pool_stats.h"
#include "pkg/sql/query.h"
#include "pkg/sql/tracer.h"

namespace sql {

class Tx;

// The error text of every use of a closed pool.
inline constexpr std::string_view kDatabaseClosed = "sql: database is closed";

// How many connections a pool holds.
struct PoolLimits {
  size_t max_open = 32;
  // As many as may be open: a busy pool whose demand swings around a few
  // connections in use would otherwise close them as they come back and open
  // new ones (a backend and an authentication each) moments later.
  size_t max_idle = 32;
  std::chrono::seconds max_idle_time{60};
  // How long a statement waits for a connection while all are in use.
  std::chrono::milliseconds wait{std::chrono::seconds(30)};
};

// The failure of a statement that found no connection free within the wait;
// it names no server, so a reply that carries it tells nothing of the network.
std::string DatabaseBusy(std::chrono::milliseconds wait);

class Pool : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  // Opens a pool on a postgres:// URL or a keyword/value conninfo and checks
  // that the server answers; the error is libpq's text. `tracer` (optional)
  // receives every statement.
  // `limits` apply to every connection of the pool. `stats` (optional,
  // typically NamedPoolStats) is where the pool reports; without it the pool
  // keeps statistics of its own.
  static Result<std::shared_ptr<Pool>> Open(const std::string& url, std::shared_ptr<Tracer> tracer = nullptr,
                                            ConnectionLimits limits = {}, PoolLimits pool_limits = {},
                                            std::shared_ptr<PoolStats> stats = nullptr);
  // The same on several connection texts taken in turn (at least one); the
  // check connects with the first.
  static Result<std::shared_ptr<Pool>> Open(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer = nullptr,
                                            ConnectionLimits limits = {}, PoolLimits pool_limits = {},
                                            std::shared_ptr<PoolStats> stats = nullptr);
  // A pool on `url` (or `urls`) that connects only when a statement needs a
  // connection, for a server that may not answer yet.
  static std::shared_ptr<Pool> Lazy(const std::string& url, std::shared_ptr<Tracer> tracer = nullptr,
                                    ConnectionLimits limits = {}, PoolLimits pool_limits = {},
                                    std::shared_ptr<PoolStats> stats = nullptr);
  static std::shared_ptr<Pool> Lazy(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer = nullptr,
                                    ConnectionLimits limits = {}, PoolLimits pool_limits = {},
                                    std::shared_ptr<PoolStats> stats = nullptr);
  ~Pool() override;

  // The first URL or conninfo the pool connects with, and all of them.
  const std::string& Url() const { return urls_.front(); }
  const std::vector<std::string>& Urls() const { return urls_; }

  // A lazy pool of one connection on the pool's text number `turn` (of
  // Urls()), with the pool's tracer and connection limits and statistics
  // of its own: statements that must reach the server that text finds.
  std::shared_ptr<Pool> Probe(size_t turn) const;

  // Closes the idle connections; connections in use close when given back.
  // Every later statement fails with kDatabaseClosed.
  void Close();

  // Runs `work` in a transaction: BEGIN, the work, then COMMIT when it
  // succeeds, or ROLLBACK and its failure when it fails.
  Status Transaction(const std::function<Status(Tx&)>& work, Location where = Location::current());
  // BEGIN on a connection of its own; the transaction ends with Commit or
  // Rollback (or rolls back when dropped).
  Result<std::unique_ptr<Tx>> Begin(Location where = Location::current());

  Result<Outcome> Run(const Statement& statement, Expect expect, const Location& where) override;
  Result<std::vector<Outcome>> RunAll(const std::vector<Statement>& statements,
                                      Location where = Location::current()) override;
  Status InSnapshot(const std::function<Status(Executor&)>& work, Location where = Location::current()) override;

 private:
  friend class Tx;
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point since;
  };
  // A statement waiting for a connection, on its own stack; whoever takes it
  // off the queue (under the lock) fills it and wakes it.
  struct Waiter {
    std::condition_variable woken;
    std::unique_ptr<Connection> conn;  // handed over
    bool may_open = false;             // handed a place to open a connection
    bool served = false;
  };

  Pool(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer, ConnectionLimits limits,
       PoolLimits pool_limits, std::shared_ptr<PoolStats> stats);

  // A transaction opened with the given statement (BEGIN and its modes).
  Result<std::unique_ptr<Tx>> BeginWith(std::string_view begin, const Location& where);

  // An idle connection or a new one, for `statement`; a failure is reported
  // as the statement's.
  Result<std::unique_ptr<Connection>> Acquire(const Statement& statement, const Location& where,
                                              Clock::time_point begin);
  void Release(std::unique_ptr<Connection> conn);
  // A connection that leaves the pool for good (dropped or not opened): its
  // place goes to the longest waiting statement, if any.
  void Forget();
  // The text the next connection opens with; called under lock_.
  const std::string& NextUrl();
  // Takes the longest waiting statement off the queue; nullptr when none waits.
  Waiter* NextWaiter();
  // Moves the idle connections past their idle time into `expired`, to be
  // closed outside the lock.
  void TakeExpired(Clock::time_point now, std::vector<Idle>& expired);
  // Brings this pool's part of the gauges of its statistics up to date;
  // called under lock_ after open_, idle_ or waiters_ changed.
  void Publish();

  const std::vector<std::string> urls_;
  const ConnectionLimits limits_;
  const PoolLimits pool_limits_;
  std::mutex lock_;
  std::deque<Waiter*> waiters_;  // longest waiting first
  std::vector<Idle> idle_;       // most recently released last; empty while statements wait
  size_t open_ = 0;         // idle and in use
  size_t next_url_ = 0;     // of urls_, for the next connection opened
  bool closed_ = false;
  // What Publish last added to the gauges.
  struct Published {
    int64_t open = 0;
    int64_t in_use = 0;
    int64_t waiting = 0;
  } published_;
};

}  // namespace sql
