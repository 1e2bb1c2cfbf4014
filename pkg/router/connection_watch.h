#pragma once
// The deadlines of the connections of one I/O thread, checked by one periodic
// timer on that thread: a connection moves its deadline with a plain store
// instead of arming a timer for every read and write. As the server shuts
// down, the watch also tells its connections to drain and then to close.
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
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

  // What the server asks of its connections: serving; draining (a request
  // under way is finished and answered with its connection closed, a
  // connection that waits for a request is closed once kDrainGrace has
  // passed); closing (every connection is shut down, whatever it is doing).
  enum class Mode { kServing, kDraining, kClosing };
  // How long after the drain began a connection that waits for a request may
  // still bring one (served, and its connection then closed): a busy client
  // has its next request under way by then, and one it wrote to a connection
  // the server had closed would be lost.
  static constexpr std::chrono::milliseconds kDrainGrace{500};
  // How often the members are swept while the server shuts down.
  static constexpr std::chrono::milliseconds kDrainSweep{50};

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

  // On the I/O thread: sets the mode and sweeps at once, so that the
  // members act on it without waiting for the next sweep.
  void SetMode(Mode mode);
  // The mode as last set, read on any thread.
  Mode CurrentMode() const { return mode_.load(std::memory_order_acquire); }
  // When the mode last changed (on the I/O thread).
  Clock::time_point ModeSince() const { return mode_since_; }
  // How many members are registered (any thread).
  size_t Members();

 private:
  void Schedule();
  void Sweep();

  std::chrono::milliseconds interval_;
  std::optional<boost::asio::steady_timer> timer_;
  mutable std::mutex lock_;  // guards members_
  std::list<std::weak_ptr<Member>> members_;
  std::atomic<Mode> mode_{Mode::kServing};
  Clock::time_point mode_since_;  // I/O thread only
};

}  // namespace router
