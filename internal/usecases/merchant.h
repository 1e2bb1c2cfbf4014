#pragma once
// The merchants a caller may see by name: every merchant for the
// super-administrator, the caller's own merchant for merchant staff. Pages
// that list rows show these names instead of the rows' merchant ids.
#include <optional>
#include <string>
#include <vector>

#include "internal/domain/user.h"
#include "pkg/helpers/helpers.h"
#include "pkg/result/result.h"

namespace usecases {

struct MerchantName {
  std::string id;
  std::optional<std::string> name;
};

// Ordered by name, then id; read through "slave".
Result<std::vector<MerchantName>> VisibleMerchants(const helpers::HelperInterface& helper, const domain::User& caller);

}  // namespace usecases
