/*
 * Builds, without running it, the query that sums a table's row deltas.
 */
#include "internal/usecases/kept_count.h"

#include <string>

namespace usecases {

sql::Query KeptCount(sql::Executor& db, std::string_view table) {
  sql::Query count = db.Table("row_count_delta");
  // With no matching deltas sum() is NULL, which coalesce turns into 0.
  count.Select("coalesce(sum(delta), 0)::bigint AS count").Where("table_name = ?", std::string(table));
  return count;
}

}  // namespace usecases
