// The binding of a listing request body. Input: the JSON body.
#include "fuzz/check.h"
#include "pkg/datatable/request.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  Result<datatable::DataTableRequest> request = datatable::BindRequest(fuzz::Text(data, size));
  if (request) {
    fuzz::Check(request->Draw != 0, "a bound request carries a draw");
    fuzz::Check(request->AdditionalFilter.is_object(), "the filters are an object");
  } else {
    fuzz::Check(!request.message().empty(), "a refusal says why");
  }
  return 0;
}
