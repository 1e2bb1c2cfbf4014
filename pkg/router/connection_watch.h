#pragma once
// The deadlines of the connections of one I/O thread, checked by one periodic
// timer on that thread: a connection moves its deadline with a plain store
// instead of arming a timer for every read and write.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace router {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // What the watch looks at on every sweep, on the I/O thread.
  class Member {
   public:
    virtual ~Member() = default;
    virtual void OnSweep(Clock::time_point now) = 0;
  };
  using Entry = std::list<std::weak_ptr<Member>>::iterator;

  ConnectionWatch(boost::asio::io_context& io, std::chrono::milliseconds interval);

  // Members register once they are owned by a shared pointer and leave when
  // destroyed (from any thread).
  Entry Add(std::weak_ptr<Member> member);
  void Remove(Entry entry);
  // How many members are registered.
  size_t Members() const;

  // Sweeps every `interval` until StopSweeping, which must come before the
  // I/O context goes away (the members may outlive it by a little).
  void StartSweeping();
  void StopSweeping();

 private:
  void Schedule();
  void Sweep();

  std::chrono::milliseconds interval_;
  std::optional<boost::asio::steady_timer> timer_;
  mutable std::mutex lock_;  // guards members_
  std::list<std::weak_ptr<Member>> members_;
};

}  // namespace router
