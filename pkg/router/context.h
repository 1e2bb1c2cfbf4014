#pragma once
// The state of one request as it passes the handler chain: the request, the
// reply being built, path parameters, request-context values, the failures
// recorded for the request log and the abort flag a guard sets.
#include <boost/beast/http.hpp>

#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/router/body_sink.h"

namespace router {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// When a browser sends a cookie with a request that another site started:
// Lax with top-level navigations by GET only, Strict never, None always
// (browsers then require Secure).
enum class SameSite { Lax, Strict, None };

struct CookieSpec {
  std::string name;
  std::string value;              // written URL-query-encoded
  std::string path = "/";
  std::optional<int> max_age;     // absent: no Max-Age; <= 0: Max-Age=0
  bool http_only = true;
  bool secure = false;
  SameSite same_site = SameSite::Lax;
};

class Context {
 public:
  Context(Request request, std::string peer_ip);

  // Request side.
  const Request& Req() const { return request_; }
  std::string_view Method() const;
  const std::string& Path() const { return path_; }          // percent-decoded, without query
  const std::string& RawPath() const { return raw_path_; }   // as received, without query
  const std::string& RawQuery() const { return raw_query_; }  // without '?'
  std::string Header(std::string_view name) const;          // "" when absent
  bool HasHeader(std::string_view name) const;
  // Decoded value of the first cookie of that name; "" when it does not decode.
  std::optional<std::string> Cookie(std::string_view name) const;
  const std::string& Body() const { return shared_body_ ? *shared_body_ : request_.body(); }
  // The body moved (not copied) into shared ownership, for work that outlives
  // the request; every call returns the same bytes, and Body() still reads them.
  std::shared_ptr<const std::string> SharedBody();
  std::string Param(std::string_view name) const;           // path parameter, "" when absent
  // The route the request matched as registered ("/cities/:id"); "" when it
  // matched none.
  std::string_view FullPath() const { return full_path_; }
  // Decoded query parameters (first value of each key), and presence.
  std::optional<std::string> Query(std::string_view key) const;
  const std::string& PeerIP() const { return peer_ip_; }
  // X-Forwarded-For (all entries valid IPs: the first), else X-Real-IP by the
  // same rule, else the peer address.
  std::string ClientIP() const;

  // Request-context values.
  void Set(const std::string& key, std::any value);
  const std::any* Get(const std::string& key) const;
  std::string GetString(const std::string& key) const;  // "" when absent or not text

  // Failures recorded for the request log (binding and encoding failures).
  void AddError(std::string text) { errors_.push_back(std::move(text)); }
  const std::vector<std::string>& Errors() const { return errors_; }

  // Chain control.
  void Next();
  void Abort() { index_ = kAborted; }
  bool IsAborted() const { return index_ >= kAborted; }
  // Writes the status with an empty body and stops the chain.
  void AbortWithStatus(int status);

  // A route's guard (RouterGroup::WithGuard). The server may run it on the
  // request head before the body is read (CheckGuard: true when the guard
  // admitted the request); at the guard's place in the chain PassGuard then
  // keeps that verdict instead of running the guard again: an admitted
  // request goes on with what the guard stored, a refused one stops with the
  // reply the guard wrote, and the exception of a guard that threw is thrown
  // again there, where the chain's failure guards see it. Without an earlier
  // run, PassGuard runs the guard in its place.
  bool CheckGuard(const HandlerFunc& guard);
  void PassGuard(const HandlerFunc& guard);

  // Reply side.
  Response& Res() { return response_; }
  // Sets the status without writing the reply.
  void Status(int status);
  int StatusCode() const;                 // the status so far, 200 by default
  bool Written() const { return written_; }
  void SetHeader(std::string_view name, std::string_view value);  // replaces
  void AddHeader(std::string_view name, std::string_view value);  // appends
  // Appends a Set-Cookie header; an invalid cookie name is recorded with AddError.
  void SetCookie(const CookieSpec& cookie);
  // Writes status, content type and body (marks the reply written).
  void Data(int status, std::string_view content_type, std::string body);

  // A body written piece by piece. BeginBody sets status and content type;
  // AppendBody adds a piece. A body that stays small is sent as one reply
  // with its length; once it outgrows kStreamThreshold (and the server gives
  // a sink) the head and the body so far are sent and the rest follows as it
  // is appended. AppendBody is false once the client is gone. EndBody must
  // end the body: an incomplete one that has started to leave ends the
  // connection without the closing chunk.
  static constexpr size_t kStreamThreshold = 64 * 1024;
  void BeginBody(int status, std::string_view content_type);
  bool AppendBody(std::string_view piece);
  void EndBody(bool complete);
  // Some of the body has left: the status can no longer change.
  bool BodySent() const { return sent_; }

  // The percent-decoded path of a request target (absolute form reduced to
  // its path), without the query: what Path() gives.
  static std::string DecodedPath(std::string_view target);

  // Used by the router and the server.
  // The body of a request whose context was made from its head.
  void SetBody(std::string body) { request_.body() = std::move(body); }
  void SetBodySink(BodySinkInterface* sink) { sink_ = sink; }
  // Ends a body the handlers left open as incomplete; true when the reply
  // has gone through the sink (there is nothing left to send).
  bool FinishSink();
  void SetParams(std::vector<std::pair<std::string, std::string>> params) { params_ = std::move(params); }
  // `route` must outlive the request (the router's own pattern text).
  void SetFullPath(std::string_view route) { full_path_ = route; }
  void SetHandlers(const HandlersChain* handlers) { handlers_ = handlers; index_ = -1; }
  // The reply ready to send: lengths set, no body for HEAD, 204 and 304.
  Response TakeResponse();

 private:
  static constexpr long kAborted = 1L << 30;
  enum class GuardVerdict { kNotRun, kAdmitted, kRefused, kFailed };
  Request request_;
  std::shared_ptr<const std::string> shared_body_;
  std::string peer_ip_;
  std::string path_;
  std::string raw_path_;
  std::string raw_query_;
  mutable std::optional<std::map<std::string, std::string>> query_cache_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string_view full_path_;
  std::map<std::string, std::any> values_;
  std::vector<std::string> errors_;
  const HandlersChain* handlers_ = nullptr;
  long index_ = -1;
  GuardVerdict guard_verdict_ = GuardVerdict::kNotRun;
  std::exception_ptr guard_failure_;
  Response response_;
  bool written_ = false;
  BodySinkInterface* sink_ = nullptr;
  std::string pending_;  // appended pieces not yet handed to the sink
  bool sent_ = false;
  bool ended_ = true;
};

}  // namespace router
