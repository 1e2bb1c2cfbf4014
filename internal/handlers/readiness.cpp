/*
 * Answers the readiness probe by asking two database pools and two Redis clients, each through its
 * own TimedCheck. Handle starts all four checks before waiting for any, then holds them to one
 * shared deadline, so slow stores do not add up their waits. The shutdown flag is read both before
 * and after the waiting.
 */
#include "internal/handlers/readiness.h"

#include <vector>

#include "internal/database/connection_names.h"
#include "pkg/response/response.h"

namespace handlers {
namespace {

// Looks the pool up on each call, so a missing one becomes an error instead of a null dereference.
Status DatabaseAnswers(const helpers::HelperPtr& helper, const std::string& name) {
  auto pool = helper->GetDB(name);
  if (pool == nullptr) return Err("no database connection \"" + name + "\"");
  auto answered = pool->Exec("SELECT 1");
  if (!answered) return answered.error();
  return {};
}

Status RedisAnswers(const helpers::HelperPtr& helper, const std::string& name) {
  auto client = helper->GetRedis(name);
  if (client == nullptr) return Err("no redis connection \"" + name + "\"");
  return client->Ping();
}

}  // namespace

Readiness::Readiness(helpers::HelperPtr helper)
    : stores_{Store{"database master", TimedCheck([helper] { return DatabaseAnswers(helper, database::kMaster); })},
              Store{"database slave", TimedCheck([helper] { return DatabaseAnswers(helper, database::kSlave); })},
              Store{"redis master", TimedCheck([helper] { return RedisAnswers(helper, database::kMaster); })},
              Store{"redis slave", TimedCheck([helper] { return RedisAnswers(helper, database::kSlave); })}} {}

void Readiness::Handle(router::Context& c) {
  if (shutting_down_) return response::Error(c, 503, kShuttingDown);
  const auto deadline = TimedCheck::Clock::now() + kReadyCheckLimit;
  std::vector<uint64_t> tickets;
  for (Store& store : stores_) tickets.push_back(store.check.Start());
  std::string unreachable;
  for (size_t i = 0; i < stores_.size(); ++i) {
    if (stores_[i].check.PassedBy(tickets[i], deadline)) continue;
    // Names are joined in array order, as in "database slave unreachable, redis slave
    // unreachable"; the cause of a failure is left out.
    unreachable += (unreachable.empty() ? "" : ", ") + stores_[i].name + " unreachable";
  }
  // A shutdown that began while the stores were asked wins.
  if (shutting_down_) return response::Error(c, 503, kShuttingDown);
  if (!unreachable.empty()) return response::Error(c, 503, "not ready: " + unreachable);
  response::Success(c, json::Value{{"status", "ready"}});
}

}  // namespace handlers
