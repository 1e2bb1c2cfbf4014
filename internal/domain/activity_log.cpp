/*
 * Maps the members of ActivityLog to the columns of its table and instantiates TableRow for it.
 */
#include "internal/domain/activity_log.h"

#include <tuple>

#include "internal/domain/row_impl.h"

namespace domain {

// The columns of "activity_log" in table order, then the members its JSON form
// writes after them.
template <>
struct Layout<ActivityLog> {
  static constexpr std::string_view kTable = "activity_log";
  static constexpr auto kColumns = std::tuple{
      WithDefault("id", &ActivityLog::id),
      Col("table_name", &ActivityLog::TargetTable),
      Col("record_id", &ActivityLog::record_id),
      Col("action", &ActivityLog::action),
      Col("old_data", &ActivityLog::old_data),
      Col("new_data", &ActivityLog::new_data),
      Col("cascade_data", &ActivityLog::cascade_data),
      Col("user_id", &ActivityLog::user_id),
      Col("user_name", &ActivityLog::user_name),
      Col("merchant_id", &ActivityLog::merchant_id),
      WithDefault("created_on", &ActivityLog::created_on),
  };
  // Empty, so the JSON form ends with the columns.
  static constexpr std::tuple<> kLinks{};
};

// The header declares this instantiation extern, so it has to exist here. It stays after the
// Layout specialization, which must be declared before its first use.
template class TableRow<ActivityLog>;

}  // namespace domain
