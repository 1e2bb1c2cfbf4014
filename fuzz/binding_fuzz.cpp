// The JSON binder and validator over the service's request records, and the
// query binder over the listing filter. Input: a request body, read also as
// a query string.
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/handlers/dto/auth.h"
#include "internal/handlers/dto/province.h"
#include "pkg/binding/binding.h"
#include "pkg/router/url.h"

namespace {

template <class Record>
void BindBody(std::string_view body) {
  Result<Record> bound = binding::BindJSON<Record>(body);
  if (bound) return;
  fuzz::Check(!bound.message().empty(), "a refusal says why");
  // The syntax pass and the parser must agree on what is JSON.
  fuzz::Check(bound.message() != "json: body could not be decoded", "the syntax pass accepts only what parses");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view body = fuzz::Text(data, size);
  BindBody<dto::AuthRequest>(body);
  BindBody<dto::CreateProvinceRequest>(body);
  BindBody<dto::UpdateProvinceRequest>(body);
  BindBody<dto::ProvinceFilterAllRequest>(body);

  const auto query = router::ParseQuery(body);
  Result<dto::ProvinceFilterAllRequest> filter = binding::BindQuery<dto::ProvinceFilterAllRequest>(query);
  fuzz::Check(filter.ok(), "a filter of texts binds from any query");
  if (auto id = query.find("id"); id != query.end()) {
    fuzz::Check(filter->ID == id->second, "the filter takes the query's value");
  }
  return 0;
}
