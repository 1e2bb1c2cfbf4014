// The guard's reading of a request: the Authorization header and the token
// cookie of the Cookie header. Input: "<Authorization>\n<Cookie header>".
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "internal/middleware/request_token.h"
#include "pkg/router/context.h"
#include "pkg/router/cookie.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view input = fuzz::Text(data, size);
  const std::string_view authorization = fuzz::TakeField(input);
  const std::string_view cookie_header = input;

  if (auto raw = router::FindCookie(cookie_header, "token")) {
    fuzz::Check(raw->find(';') == std::string::npos, "a cookie value holds no ';'");
  }

  // Through the request context, as the guard reads them; Beast refuses
  // header values with line breaks or NUL, so those do not reach it.
  router::Request request(router::http::verb::get, "/master-data/provinces/", 11);
  const bool header_fits = authorization.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
                           cookie_header.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  if (header_fits) {
    request.set(router::http::field::authorization, {authorization.data(), authorization.size()});
    request.set(router::http::field::cookie, {cookie_header.data(), cookie_header.size()});
  }
  router::Context c(std::move(request), "127.0.0.1");
  const std::optional<std::string> cookie = c.Cookie("token");
  const std::optional<std::string> token = middleware::RequestToken(c.Header("Authorization"), cookie);
  if (token) fuzz::Check(!token->empty(), "a presented token is never empty");

  // The same rules straight on the raw texts.
  const std::optional<std::string> direct = middleware::RequestToken(authorization, std::string(cookie_header));
  if (direct) fuzz::Check(!direct->empty(), "a presented token is never empty");
  return 0;
}
