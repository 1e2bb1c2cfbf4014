#include "pkg/sql/pool.h"

#include <iterator>
#include <optional>
#include <stdexcept>

#include "pkg/sql/tx.h"

namespace sql {

std::string DatabaseBusy(std::chrono::milliseconds wait) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait + std::chrono::milliseconds(999));
  return "database busy: no connection free within " + std::to_string(seconds.count()) + "s";
}

Result<std::shared_ptr<Pool>> Pool::Open(const std::string& url, std::shared_ptr<Tracer> tracer,
                                         ConnectionLimits limits, PoolLimits pool_limits) {
  auto first = Connection::Open(url, limits);
  if (!first) return first.error();
  std::shared_ptr<Pool> pool(new Pool(url, std::move(tracer), limits, pool_limits));
  pool->open_ = 1;
  pool->idle_.push_back({std::move(*first), Clock::now()});
  return pool;
}

std::shared_ptr<Pool> Pool::Lazy(const std::string& url, std::shared_ptr<Tracer> tracer, ConnectionLimits limits,
                                 PoolLimits pool_limits) {
  return std::shared_ptr<Pool>(new Pool(url, std::move(tracer), limits, pool_limits));
}

Pool::Pool(std::string url, std::shared_ptr<Tracer> tracer, ConnectionLimits limits, PoolLimits pool_limits)
    : Executor(std::move(tracer)), url_(std::move(url)), limits_(limits), pool_limits_(pool_limits) {
  if (pool_limits_.max_open == 0) throw std::invalid_argument("sql pool: max_open must be at least 1");
}

void Pool::Close() {
  std::vector<Idle> idle;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    open_ -= idle_.size();
    idle.swap(idle_);
  }
  freed_.notify_all();
}

void Pool::TakeExpired(Clock::time_point now, std::vector<Idle>& expired) {
  const auto oldest = now - pool_limits_.max_idle_time;
  // The least recently released come first.
  auto fresh = idle_.begin();
  while (fresh != idle_.end() && fresh->since < oldest) ++fresh;
  if (fresh == idle_.begin()) return;
  expired.insert(expired.end(), std::make_move_iterator(idle_.begin()), std::make_move_iterator(fresh));
  idle_.erase(idle_.begin(), fresh);
  open_ -= expired.size();
}

void Pool::Forget() {
  {
    std::lock_guard guard(lock_);
    --open_;
  }
  freed_.notify_one();
}

Result<std::unique_ptr<Connection>> Pool::Acquire(const Statement& statement, const Location& where,
                                                  Clock::time_point begin) {
  const auto deadline = Clock::now() + pool_limits_.wait;
  while (true) {
    std::unique_ptr<Connection> conn;
    std::vector<Idle> expired;  // closed when this scope ends, outside the lock
    std::optional<Error> refused;  // reported outside the lock
    {
      std::unique_lock guard(lock_);
      while (!refused) {
        if (closed_) {
          refused = Err(std::string(kDatabaseClosed));
          break;
        }
        TakeExpired(Clock::now(), expired);
        if (!idle_.empty() || open_ < pool_limits_.max_open) break;
        if (freed_.wait_until(guard, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_ >= pool_limits_.max_open) {
          refused = Err(ErrorKind::kUnavailable, DatabaseBusy(pool_limits_.wait));
        }
      }
      if (refused) {
        guard.unlock();
        ReportUnsent(statement, *refused, where, begin);
        return *refused;
      }
      if (idle_.empty()) {
        ++open_;
      } else {
        conn = std::move(idle_.back().conn);
        idle_.pop_back();
      }
    }
    if (!conn) {
      auto opened = Connection::Open(url_, limits_);
      if (opened) return opened;
      Forget();
      // The trace keeps libpq's text; the caller is told no server.
      ReportUnsent(statement, opened.error(), where, begin);
      return Withheld(opened.error());
    }
    if (conn->Alive()) return conn;
    Forget();
  }
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  // A connection still in a transaction (its ROLLBACK or COMMIT failed) would
  // run the next caller's statements inside it: it is closed instead.
  if (conn->Broken() || conn->InTransaction()) {
    // The idle connections of a server that went away or stopped taking
    // writes would each fail one more statement: they go with this one, so
    // that the next statement connects anew (and finds the server that
    // took over).
    std::vector<Idle> gone;
    {
      std::lock_guard guard(lock_);
      if (conn->Unavailable()) {
        open_ -= idle_.size();
        gone.swap(idle_);
      }
    }
    conn.reset();
    return Forget();
  }
  std::unique_ptr<Connection> surplus;
  {
    std::lock_guard guard(lock_);
    if (closed_ || idle_.size() >= pool_limits_.max_idle) {
      surplus = std::move(conn);
      --open_;
    } else {
      idle_.push_back({std::move(conn), Clock::now()});
    }
  }
  freed_.notify_one();
}

Result<Outcome> Pool::Run(const Statement& statement, Expect expect, const Location& where) {
  const auto begin = Clock::now();
  auto conn = Acquire(statement, where, begin);
  if (!conn) return conn.error();
  auto outcome = RunOn(**conn, statement, expect, where, begin);
  Release(std::move(*conn));
  return outcome;
}

Result<std::vector<Outcome>> Pool::RunAll(const std::vector<Statement>& statements, Location where) {
  const auto begin = Clock::now();
  if (statements.empty()) return std::vector<Outcome>();
  auto conn = Acquire(statements.front(), where, begin);
  if (!conn) return conn.error();
  auto outcomes = RunAllOn(**conn, statements, where, begin);
  Release(std::move(*conn));
  return outcomes;
}

Result<std::unique_ptr<Tx>> Pool::Begin(Location where) { return BeginWith("BEGIN", where); }

Result<std::unique_ptr<Tx>> Pool::BeginWith(std::string_view begin_statement, const Location& where) {
  const auto begin = Clock::now();
  const Statement statement(begin_statement);
  auto conn = Acquire(statement, where, begin);
  if (!conn) return conn.error();
  auto started = RunOn(**conn, statement, Expect::kAnything, where, begin);
  if (!started) {
    Release(std::move(*conn));
    return started.error();
  }
  return std::unique_ptr<Tx>(new Tx(shared_from_this(), std::move(*conn), tracer(), where));
}

namespace {

// Commits after work that succeeded; rolls back after work that failed and
// gives its failure.
Status Conclude(Tx& tx, Status done, const Location& where) {
  if (!done) {
    tx.Discard(where);
    return done;
  }
  return tx.Commit(where);
}

}  // namespace

Status Pool::Transaction(const std::function<Status(Tx&)>& work, Location where) {
  auto tx = Begin(where);
  if (!tx) return tx.error();
  return Conclude(**tx, work(**tx), where);
}

// REPEATABLE READ takes the snapshot at the first statement and keeps it to
// the end; read-only, such a transaction never fails on a concurrent write
// (only writers meet serialization failures), and a hot standby accepts it.
Status Pool::InSnapshot(const std::function<Status(Executor&)>& work, Location where) {
  auto tx = BeginWith("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", where);
  if (!tx) return tx.error();
  return Conclude(**tx, work(**tx), where);
}

}  // namespace sql
