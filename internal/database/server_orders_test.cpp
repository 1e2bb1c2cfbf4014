#include "internal/database/server_orders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace database {
namespace {

std::vector<Server> Named(const std::string& hosts) {
  std::vector<Server> servers;
  for (char host : hosts) servers.push_back({std::string(1, host), "5432"});
  return servers;
}

std::vector<std::string> Hosts(const std::vector<std::vector<Server>>& orders) {
  std::vector<std::string> texts;
  for (const auto& order : orders) {
    std::string text;
    for (const Server& server : order) text += server.host;
    texts.push_back(text);
  }
  return texts;
}

TEST(SpreadOrders, EveryRotationForwardThenBackwardEachOnce) {
  struct Case {
    std::string servers;
    std::vector<std::string> orders;
  } cases[] = {
      {"abc", {"abc", "bca", "cab", "cba", "bac", "acb"}},
      {"ab", {"ab", "ba"}},
      {"a", {"a"}},
      {"abcd", {"abcd", "bcda", "cdab", "dabc", "dcba", "cbad", "badc", "adcb"}},
  };
  for (const auto& [servers, orders] : cases) EXPECT_EQ(Hosts(SpreadOrders(Named(servers))), orders) << servers;
  // The same server at another port is another server.
  EXPECT_EQ(SpreadOrders({{"h", "1"}, {"h", "2"}}).size(), 2u);
}

// libpq takes an order's first standby: with any one of three servers the
// primary, the other two are taken by as many orders each.
TEST(SpreadOrders, OfThreeServersTheTwoStandbysComeFirstEquallyOften) {
  for (char primary : std::string("abc")) {
    std::map<char, int> taken;
    for (const std::string& order : Hosts(SpreadOrders(Named("abc")))) {
      ++taken[order[0] == primary ? order[1] : order[0]];
    }
    EXPECT_EQ(taken.size(), 2u) << primary;
    EXPECT_EQ(taken.begin()->second, taken.rbegin()->second) << "primary " << primary;
  }
}

}  // namespace
}  // namespace database
