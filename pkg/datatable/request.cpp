/*
 * Binds a listing body into a DataTableRequest through its declared Fields.
 */
#include "pkg/datatable/request.h"

namespace datatable {

Result<DataTableRequest> BindRequest(std::string_view body) { return binding::BindJSON<DataTableRequest>(body); }

}  // namespace datatable
