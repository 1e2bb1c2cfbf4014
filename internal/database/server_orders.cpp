/*
 * Rotates the list left one server at a time, then does the same with its reverse; for two servers
 * the reverse repeats "ba" and "ab", which the search drops.
 */
#include "internal/database/server_orders.h"

#include <algorithm>

namespace database {

std::vector<std::vector<Server>> SpreadOrders(const std::vector<Server>& servers) {
  std::vector<std::vector<Server>> orders;
  for (std::vector<Server> order : {servers, std::vector<Server>(servers.rbegin(), servers.rend())}) {
    for (size_t turn = 0; turn < order.size(); ++turn) {
      if (std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
      std::rotate(order.begin(), order.begin() + 1, order.end());
    }
  }
  return orders;
}

}  // namespace database
