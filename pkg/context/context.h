#pragma once
// A cancellation signal shared between the code that does a piece of work and
// the code that may stop it from another thread. A default context is never
// cancelled; WithCancel gives a context and the function that cancels it.
//
//   auto [ctx, cancel] = context::WithCancel();
//   worker(ctx);            // checks ctx.Err() between steps
//   cancel();               // from any thread, any number of times
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "pkg/result/result.h"

namespace context {

// The error of a cancelled context.
inline constexpr std::string_view kCanceled = "context canceled";

struct WithCancelResult;
WithCancelResult WithCancel();

class Context {
 public:
  // A context that is never cancelled.
  Context() = default;

  bool Cancelled() const { return state_ && state_->load(std::memory_order_acquire); }
  // The cancellation error; nothing while the context is live.
  std::optional<Error> Err() const {
    if (!Cancelled()) return std::nullopt;
    return Error{std::string(kCanceled)};
  }

 private:
  friend WithCancelResult WithCancel();
  explicit Context(std::shared_ptr<std::atomic<bool>> state) : state_(std::move(state)) {}
  std::shared_ptr<std::atomic<bool>> state_;
};

using CancelFunc = std::function<void()>;

struct WithCancelResult {
  Context ctx;
  CancelFunc cancel;
};

// A fresh cancellable context, independent of any other.
inline WithCancelResult WithCancel() {
  auto state = std::make_shared<std::atomic<bool>>(false);
  return {Context(state), [state] { state->store(true, std::memory_order_release); }};
}

// A context that is never cancelled.
inline Context Background() { return Context(); }

}  // namespace context
