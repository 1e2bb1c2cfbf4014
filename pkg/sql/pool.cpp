#include "pkg/sql/pool.h"

#include <algorithm>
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
                                         ConnectionLimits limits, PoolLimits pool_limits,
                                         std::shared_ptr<PoolStats> stats) {
  return Open(std::vector<std::string>{url}, std::move(tracer), limits, pool_limits, std::move(stats));
}

Result<std::shared_ptr<Pool>> Pool::Open(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer,
                                         ConnectionLimits limits, PoolLimits pool_limits,
                                         std::shared_ptr<PoolStats> stats) {
  std::shared_ptr<Pool> pool(new Pool(std::move(urls), std::move(tracer), limits, pool_limits, std::move(stats)));
  auto first = Connection::Open(pool->Url(), limits);
  if (!first) {
    pool->stats()->connection_failures.fetch_add(1, std::memory_order_relaxed);
    return first.error();
  }
  std::lock_guard guard(pool->lock_);
  pool->open_ = 1;
  pool->next_url_ = 1 % pool->urls_.size();
  pool->idle_.push_back({std::move(*first), Clock::now()});
  pool->Publish();
  return pool;
}

std::shared_ptr<Pool> Pool::Lazy(const std::string& url, std::shared_ptr<Tracer> tracer, ConnectionLimits limits,
                                 PoolLimits pool_limits, std::shared_ptr<PoolStats> stats) {
  return Lazy(std::vector<std::string>{url}, std::move(tracer), limits, pool_limits, std::move(stats));
}

std::shared_ptr<Pool> Pool::Lazy(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer,
                                 ConnectionLimits limits, PoolLimits pool_limits, std::shared_ptr<PoolStats> stats) {
  return std::shared_ptr<Pool>(new Pool(std::move(urls), std::move(tracer), limits, pool_limits, std::move(stats)));
}

Pool::Pool(std::vector<std::string> urls, std::shared_ptr<Tracer> tracer, ConnectionLimits limits,
           PoolLimits pool_limits, std::shared_ptr<PoolStats> stats)
    : Executor(std::move(tracer), stats ? std::move(stats) : std::make_shared<PoolStats>()),
      urls_(std::move(urls)),
      limits_(limits),
      pool_limits_(pool_limits) {
  if (urls_.empty()) throw std::invalid_argument("sql pool: no connection text");
  if (pool_limits_.max_open == 0) throw std::invalid_argument("sql pool: max_open must be at least 1");
}

std::shared_ptr<Pool> Pool::Probe(size_t turn) const {
  return Lazy(urls_.at(turn), tracer(), limits_, {.max_open = 1, .max_idle = 1});
}

// Nothing is in use or waiting once the last holder is gone: what is left
// open is idle, and closes now.
Pool::~Pool() {
  std::lock_guard guard(lock_);
  open_ = 0;
  idle_.clear();
  Publish();
}

void Pool::Publish() {
  const Published now{static_cast<int64_t>(open_), static_cast<int64_t>(open_ - idle_.size()),
                      static_cast<int64_t>(waiters_.size())};
  auto add = [](std::atomic<int64_t>& gauge, int64_t before, int64_t after) {
    if (after != before) gauge.fetch_add(after - before, std::memory_order_relaxed);
  };
  add(stats()->open, published_.open, now.open);
  add(stats()->in_use, published_.in_use, now.in_use);
  add(stats()->waiting, published_.waiting, now.waiting);
  published_ = now;
}

void Pool::Close() {
  std::vector<Idle> idle;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    open_ -= idle_.size();
    idle.swap(idle_);
    Publish();
    for (Waiter* waiter : waiters_) waiter->woken.notify_one();
  }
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

const std::string& Pool::NextUrl() {
  const std::string& url = urls_[next_url_];
  next_url_ = (next_url_ + 1) % urls_.size();
  return url;
}

Pool::Waiter* Pool::NextWaiter() {
  if (waiters_.empty()) return nullptr;
  Waiter* next = waiters_.front();
  waiters_.pop_front();
  next->served = true;
  return next;
}

// A waiter is woken while the lock is held: once it sees itself served it
// may return, and its Waiter goes with its stack.
void Pool::Forget() {
  std::lock_guard guard(lock_);
  Waiter* next = closed_ ? nullptr : NextWaiter();
  if (next == nullptr) {
    --open_;
    Publish();
    return;
  }
  next->may_open = true;
  Publish();
  next->woken.notify_one();
}

Result<std::unique_ptr<Connection>> Pool::Acquire(const Statement& statement, const Location& where,
                                                  Clock::time_point begin) {
  const auto deadline = Clock::now() + pool_limits_.wait;
  while (true) {
    std::unique_ptr<Connection> conn;
    bool open_new = false;
    std::string_view url;  // the text to open with, when open_new
    std::vector<Idle> expired;  // closed when this scope ends, outside the lock
    std::optional<Error> refused;  // reported outside the lock
    {
      std::unique_lock guard(lock_);
      // Whichever way the section ends, the gauges follow it under the lock.
      struct PublishOnExit {
        Pool& pool;
        ~PublishOnExit() { pool.Publish(); }
      } publish{*this};
      if (closed_) {
        stats()->connection_failures.fetch_add(1, std::memory_order_relaxed);
        refused = Err(std::string(kDatabaseClosed));
      } else {
        TakeExpired(Clock::now(), expired);
        if (waiters_.empty() && !idle_.empty()) {
          conn = std::move(idle_.back().conn);
          idle_.pop_back();
        } else if (waiters_.empty() && open_ < pool_limits_.max_open) {
          ++open_;
          open_new = true;
          url = NextUrl();
        } else {
          Waiter waiter;
          waiters_.push_back(&waiter);
          Publish();
          waiter.woken.wait_until(guard, deadline, [&] { return waiter.served || closed_; });
          if (waiter.served) {
            conn = std::move(waiter.conn);
            open_new = waiter.may_open;
            if (open_new) url = NextUrl();
          } else {
            waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &waiter));
            (closed_ ? stats()->connection_failures : stats()->busy_failures).fetch_add(1, std::memory_order_relaxed);
            refused = closed_ ? Err(std::string(kDatabaseClosed))
                              : Err(ErrorKind::kUnavailable, DatabaseBusy(pool_limits_.wait));
          }
        }
      }
    }
    if (refused) {
      ReportUnsent(statement, *refused, where, begin);
      return *refused;
    }
    if (open_new) {
      auto opened = Connection::Open(std::string(url), limits_);
      if (opened) return opened;
      stats()->connection_failures.fetch_add(1, std::memory_order_relaxed);
      Forget();
      // The trace keeps libpq's text; the caller is told no server.
      ReportUnsent(statement, opened.error(), where, begin);
      return Withheld(opened.error());
    }
    if (conn->Alive()) return conn;
    conn.reset();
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
  std::unique_ptr<Connection> surplus;  // closed outside the lock
  std::lock_guard guard(lock_);
  if (closed_) {
    surplus = std::move(conn);
    --open_;
  } else if (Waiter* next = NextWaiter()) {
    next->conn = std::move(conn);
    next->woken.notify_one();
  } else if (idle_.size() >= pool_limits_.max_idle) {
    surplus = std::move(conn);
    --open_;
  } else {
    idle_.push_back({std::move(conn), Clock::now()});
  }
  Publish();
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
