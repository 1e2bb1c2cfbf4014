#pragma once
// An activity-log entry in the form the activity-log routes reply it.
#include "internal/domain/activity_log.h"
#include "internal/handlers/dto/activity_log.h"

namespace usecases {

// Copies the columns; `created_on` as 2024-05-01 10:20:30; `cascade_count`
// the number of captured rows over all groups of `cascade_data` (0 when it is
// absent or not a list of groups).
dto::ActivityLogResponse toActivityLogResponse(const domain::ActivityLog& entry);

}  // namespace usecases
