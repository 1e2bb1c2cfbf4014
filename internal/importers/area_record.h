#pragma once
// A validated area row with the names its file row gave: its own name (or
// postal code) first, then its parents' up to the province, as trimmed and in
// the case of the file. They name the row in the import log and in its
// duplicate test.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pkg/importer/handler.h"
#include "pkg/sql/tx.h"

namespace importers {

template <class Row>
class AreaRecord : public importer::RowData {
 public:
  AreaRecord(Row row, std::vector<std::string> names) : row_(std::move(row)), names_(std::move(names)) {}

  std::string_view TableName() const override { return Row::TableName(); }
  Status Insert(sql::Tx& tx) const override {
    auto inserted = tx.Insert(Row::TableName(), row_.InsertValues(), row_.DefaultedColumns());
    if (!inserted) return inserted.error();
    return {};
  }

  const Row& row() const { return row_; }
  const std::vector<std::string>& Names() const { return names_; }
  // The names joined with ", ".
  std::string DataString() const {
    std::string out;
    for (const std::string& name : names_) {
      if (!out.empty()) out.append(", ");
      out.append(name);
    }
    return out;
  }

 private:
  Row row_;
  std::vector<std::string> names_;
};

}  // namespace importers
