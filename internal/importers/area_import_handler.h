#pragma once
// What every area row handler shares: the importing user, the helper that its
// parent lookups read through, the resource's use case that writes its rows
// (a batch's rows all at once), the lock of its batches, and how a validated
// row becomes a record and names itself in the log. A resource's handler adds
// its template, its validation and its duplicate test.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/domain/user.h"
#include "internal/importers/area_record.h"
#include "internal/importers/batch_lock.h"
#include "internal/importers/parents.h"
#include "pkg/helpers/helpers.h"
#include "pkg/importer/handler.h"

namespace importers {

template <class Row, class Usecase>
class AreaImportHandler : public importer::ImportHandler {
 public:
  using Record = AreaRecord<Row>;
  using NewUsecase = std::unique_ptr<Usecase> (*)(helpers::HelperPtr, domain::User);

  AreaImportHandler(domain::User user, helpers::HelperPtr helper, NewUsecase new_usecase)
      : UserData(std::move(user)),
        Helper(std::move(helper)),
        writer_(new_usecase(Helper, UserData)),
        parents_(Helper, UserData.merchant_id) {}

  std::string GetDataString(const importer::RowData& record) const override {
    return static_cast<const Record&>(record).DataString();
  }
  // A batch being written: the rows validated from now on look their
  // parents up afresh.
  Status LockBatch(sql::Tx& tx) override {
    parents_.Forget();
    return LockImportBatch(tx, Row::TableName(), RowMerchant());
  }
  Status InsertAll(sql::Tx& tx, const std::vector<const importer::RowData*>& records) override {
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (const importer::RowData* record : records) rows.push_back(static_cast<const Record&>(*record).row());
    auto created = writer_->CreateAllIn(tx, std::move(rows), UserData.id, UserData.merchant_id);
    if (!created) return created.error();
    return {};
  }

  domain::User UserData;
  helpers::HelperPtr Helper;

 protected:
  // The merchant the imported rows are written with (none: shared rows);
  // it bounds what the rows' parent lookups and duplicate tests may see.
  const std::optional<std::string>& RowMerchant() const { return UserData.merchant_id; }
  ParentLookup& Parents() { return parents_; }

  // A valid row with the names its file row gave, own name first.
  importer::Validated Accept(Row row, std::vector<std::string> names) const {
    return {std::make_unique<Record>(std::move(row), std::move(names), *writer_, UserData), {}};
  }

 private:
  std::unique_ptr<Usecase> writer_;
  ParentLookup parents_;
};

}  // namespace importers
