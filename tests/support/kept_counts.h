#pragma once
// The row counts the database keeps (row_count_delta) against count(*) of
// every counted table, per merchant.
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace support {

// The tables whose rows db/schema.sql counts.
inline const std::vector<std::string> kCountedTables = {"province",     "district",       "subdistrict",
                                                        "postal_code",  "moda",           "package_type",
                                                        "cost_component", "basic_pricing", "activity_log"};

// "<table> <merchant or shared> kept <n>, counted <m>" for every table and
// merchant whose kept count is not count(*) of its rows; empty when all agree.
inline std::vector<std::string> KeptCountMismatches(const std::string& dbname) {
  std::string counted;
  for (const std::string& table : kCountedTables) {
    counted += std::string(counted.empty() ? "" : " UNION ALL ") + "SELECT '" + table +
               "' AS table_name, merchant_id, count(*) AS n FROM " + table + " GROUP BY merchant_id";
  }
  const auto rows = Query(dbname, R"(
    WITH kept AS (
      SELECT table_name, merchant_id, sum(delta) AS n FROM row_count_delta GROUP BY 1, 2 HAVING sum(delta) <> 0),
    counted AS ()" + counted + R"()
    SELECT coalesce(k.table_name, c.table_name), coalesce(k.merchant_id, c.merchant_id, 'shared'),
           coalesce(k.n, 0), coalesce(c.n, 0)
    FROM kept k FULL JOIN counted c
      ON c.table_name = k.table_name AND c.merchant_id IS NOT DISTINCT FROM k.merchant_id
    WHERE k.n IS DISTINCT FROM c.n ORDER BY 1, 2)");
  std::vector<std::string> lines;
  for (const auto& row : rows) lines.push_back(row[0] + " " + row[1] + " kept " + row[2] + ", counted " + row[3]);
  return lines;
}

}  // namespace support
