#pragma once
// A validated area row with the names its file row gave: its own name (or
// postal code) first, then its parents' up to the province, as trimmed and in
// the case of the file. They name the row in the import log and in its
// duplicate test. The row is written by the resource's own create, inside
// the engine's batch transaction, with the importing user's merchant; the
// create checks the row's parent ids against the tenant rule once more.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/domain/user.h"
#include "internal/usecases/resource.h"
#include "pkg/importer/handler.h"
#include "pkg/sql/tx.h"

namespace importers {

template <class Row>
class AreaRecord : public importer::RowData {
 public:
  using Writer = usecases::ResourceUsecaseInterface<Row>;

  // `writer` and `user` belong to the handler, which outlives its records.
  AreaRecord(Row row, std::vector<std::string> names, Writer& writer, const domain::User& user)
      : row_(std::move(row)), names_(std::move(names)), writer_(writer), user_(user) {}

  std::string_view TableName() const override { return Row::TableName(); }
  Status Insert(sql::Tx& tx) const override {
    auto created = writer_.CreateIn(tx, [this](Row& row) { row = row_; }, user_.id, user_.merchant_id);
    if (!created) return created.error();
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
  Writer& writer_;
  const domain::User& user_;
};

}  // namespace importers
