#pragma once
// The tenant scoping rule: the super-administrator (role key "SPM") reaches
// every row; any other caller reads the shared rows (merchant_id NULL) and its
// own merchant's rows, and writes only its own merchant's rows. A row names
// (references, links an import to, is a duplicate of) only rows that every
// reader of it can read: see ScopeReach. An import job belongs to the
// merchant of its starter (Merchant(): none for the super-administrator's)
// and is reached as the own rows are (ReachesOwn).
#include <optional>
#include <string>
#include <string_view>

#include "internal/domain/user.h"
#include "pkg/result/result.h"
#include "pkg/sql/query.h"

namespace usecases {

// The refusal of a create by a merchant user without a merchant: the row would
// be shared, and only the super-administrator creates shared rows.
inline constexpr std::string_view kSharedRowsForbidden =
    "Forbidden: only the super-administrator creates shared rows, and this user has no merchant";

class Tenant {
 public:
  explicit Tenant(const domain::User& caller) : caller_(caller) {}

  bool IsSuperAdmin() const {
    return caller_.users_role_relation.has_value() && caller_.users_role_relation->role_key == "SPM";
  }

  // Reads: shared rows and the caller's merchant's rows. `column` is the
  // merchant column, qualified where tables are joined ("province.merchant_id").
  void ScopeRead(sql::Query& q, std::string_view column = "merchant_id") const {
    if (IsSuperAdmin()) return;
    std::string c(column);
    q.Where(c + " IS NULL OR " + c + "=?", caller_.merchant_id);
  }

  // Writes to existing rows: only the caller's merchant's rows.
  void ScopeWrite(sql::Query& q) const { ScopeOwn(q); }

  // Only the caller's merchant's rows, not the shared ones: writes, and reads
  // of the audit trail and of the resources that list only their own rows.
  // `column` as in ScopeRead. A caller without a merchant compares against
  // NULL and so reaches no row.
  void ScopeOwn(sql::Query& q, std::string_view column = "merchant_id") const {
    if (!IsSuperAdmin()) q.Where(std::string(column) + "=?", caller_.merchant_id);
  }

  // The rows that a row of merchant `row_merchant` may name: the shared rows
  // and, for a merchant's row, that merchant's rows. A shared row (no
  // merchant) names shared rows only, since every merchant reads it. The
  // same set bounds an import's parent lookups and duplicate tests, whose
  // rows get the importing user's merchant. `column` as in ScopeRead.
  static void ScopeReach(sql::Query& q, const std::optional<std::string>& row_merchant,
                         std::string_view column = "merchant_id") {
    std::string c(column);
    if (row_merchant) {
      q.Where(c + " IS NULL OR " + c + "=?", *row_merchant);
    } else {
      q.Where(c + " IS NULL");
    }
  }

  // The rule of ScopeOwn for one recorded merchant, such as an import job's:
  // the super-administrator reaches what any merchant or none holds; any other
  // caller only what its own merchant holds, so never what no merchant holds,
  // and a caller without a merchant nothing.
  bool ReachesOwn(const std::optional<std::string>& merchant_id) const {
    if (IsSuperAdmin()) return true;
    return merchant_id.has_value() && merchant_id == caller_.merchant_id;
  }

  // The merchant recorded in the activity log for the caller's updates and
  // deletes: none for the super-administrator, the caller's merchant otherwise.
  std::optional<std::string> Merchant() const {
    return IsSuperAdmin() ? std::nullopt : caller_.merchant_id;
  }

  // Whether the caller may create a row of that merchant: a shared row (none)
  // only the super-administrator may.
  bool MayCreate(const std::optional<std::string>& merchant_id) const {
    return merchant_id.has_value() || IsSuperAdmin();
  }

  // The merchant of a row the caller creates: none (a shared row) for the
  // super-administrator, the caller's merchant otherwise; kSharedRowsForbidden
  // for a merchant user without a merchant.
  Result<std::optional<std::string>> CreatedRowMerchant() const {
    std::optional<std::string> merchant = Merchant();
    if (!MayCreate(merchant)) return Err(ErrorKind::kForbidden, std::string(kSharedRowsForbidden));
    return merchant;
  }

 private:
  const domain::User& caller_;
};

}  // namespace usecases
