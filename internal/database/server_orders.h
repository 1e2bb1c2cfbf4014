#pragma once
// The orders in which the connections of "slave" name its servers, so that
// they spread over the standbys.
#include <vector>

#include "internal/database/connection_url.h"

namespace database {

// Every rotation of `servers` (the k-th starting at server k), then every
// rotation of the list reversed, each distinct order once. libpq takes the
// first standby of an order: a standby comes first in two orders of its
// own, and the two orders that start at the primary go on to the servers
// on either side of it. So of three servers, whichever is the primary, the
// other two are taken equally often (of more, those beside the primary a
// third more often than the rest). One server gives one order.
std::vector<std::vector<Server>> SpreadOrders(const std::vector<Server>& servers);

}  // namespace database
