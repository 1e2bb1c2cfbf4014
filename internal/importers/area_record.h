#pragma once
// A validated area row with the text that names it in the import log (its
// own name and the parent names its file row gave).
#include <string>
#include <string_view>
#include <utility>

#include "pkg/importer/handler.h"
#include "pkg/sql/tx.h"

namespace importers {

template <class Row>
class AreaRecord : public importer::RowData {
 public:
  AreaRecord(Row row, std::string data_string) : row_(std::move(row)), data_string_(std::move(data_string)) {}

  std::string_view TableName() const override { return Row::TableName(); }
  Status Insert(sql::Tx& tx) const override {
    auto inserted = tx.Insert(Row::TableName(), row_.InsertValues(), row_.DefaultedColumns());
    if (!inserted) return inserted.error();
    return {};
  }

  const Row& row() const { return row_; }
  const std::string& DataString() const { return data_string_; }

 private:
  Row row_;
  std::string data_string_;
};

}  // namespace importers
