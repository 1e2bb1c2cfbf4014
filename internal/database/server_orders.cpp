#include "internal/database/server_orders.h"

#include <algorithm>

namespace database {

std::vector<std::vector<Server>> SpreadOrders(const std::vector<Server>& servers) {
  std::vector<std::vector<Server>> orders;
  const auto same = [](const std::vector<Server>& a, const std::vector<Server>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Server& x, const Server& y) { return x.host == y.host && x.port == y.port; });
  };
  for (std::vector<Server> order : {servers, std::vector<Server>(servers.rbegin(), servers.rend())}) {
    for (size_t turn = 0; turn < order.size(); ++turn) {
      if (std::none_of(orders.begin(), orders.end(), [&](const auto& known) { return same(known, order); })) {
        orders.push_back(order);
      }
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
  }
  return orders;
}

}  // namespace database
