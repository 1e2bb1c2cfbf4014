/*
 * Holds one request and the reply built for it while a chain of handlers runs over both. The
 * constructor splits the target into path and query, Next walks the chain through a shared index,
 * and Abort pushes that index past any chain. A reply is either written whole and fetched once
 * with TakeResponse, which moves it out, or grown with BeginBody, AppendBody and EndBody, which
 * hand it to the sink when it gets large. FinishSink tells which of the two happened.
 */
#include "pkg/router/context.h"

#include "pkg/router/client_ip.h"
#include "pkg/router/cookie.h"
#include "pkg/router/url.h"

namespace router {
namespace {

// An absolute-form target ("http://host/path?q") is reduced to its path and query.
std::string_view OriginForm(std::string_view target) {
  if (target.empty() || target.front() == '/') return target;
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return target;
  size_t path_start = target.find_first_of("/?", scheme_end + 3);
  return path_start == std::string_view::npos ? std::string_view("/") : target.substr(path_start);
}

std::string_view ToStd(boost::beast::string_view text) { return {text.data(), text.size()}; }
boost::beast::string_view ToBeast(std::string_view text) { return {text.data(), text.size()}; }

bool HasNoBody(unsigned status) { return status / 100 == 1 || status == 204 || status == 304; }

}  // namespace

Context::Context(Request request, std::string peer_ip)
    : request_(std::move(request)), peer_ip_(std::move(peer_ip)) {
  std::string_view target = OriginForm(ToStd(request_.target()));
  size_t question = target.find('?');
  raw_path_ = std::string(target.substr(0, question));
  if (question != std::string_view::npos) raw_query_ = std::string(target.substr(question + 1));
  // Decoding comes after the split at '?', so an escaped "%3F" stays part of the path. A path that
  // does not decode is used as received.
  path_ = PathUnescape(raw_path_).value_or(raw_path_);
  response_.version(request_.version());
  response_.result(http::status::ok);
}

std::string Context::DecodedPath(std::string_view target) {
  std::string_view path = OriginForm(target);
  path = path.substr(0, path.find('?'));
  return PathUnescape(path).value_or(std::string(path));
}

std::string_view Context::Method() const { return ToStd(request_.method_string()); }

std::string Context::Header(std::string_view name) const {
  auto it = request_.find(ToBeast(name));
  return it == request_.end() ? std::string() : std::string(it->value());
}

bool Context::HasHeader(std::string_view name) const { return request_.find(ToBeast(name)) != request_.end(); }

std::optional<std::string> Context::Cookie(std::string_view name) const {
  auto [begin, end] = request_.equal_range(http::field::cookie);
  for (auto it = begin; it != end; ++it) {
    // The first usable match ends the search even if it does not decode: the caller gets ""
    // (present but unreadable), not nullopt (absent).
    if (auto raw = FindCookie(ToStd(it->value()), name)) return QueryUnescape(*raw).value_or("");
  }
  return std::nullopt;
}

std::string Context::Param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

std::optional<std::string> Context::Query(std::string_view key) const {
  // Parsed on the first call only; later lookups read the cached map.
  if (!query_cache_) query_cache_ = ParseQuery(raw_query_);
  auto it = query_cache_->find(std::string(key));
  if (it == query_cache_->end()) return std::nullopt;
  return it->second;
}

std::string Context::ClientIP() const {
  if (auto ip = FirstForwardedIP(Header("X-Forwarded-For"))) return *ip;
  if (auto ip = FirstForwardedIP(Header("X-Real-IP"))) return *ip;
  return peer_ip_;
}

void Context::Set(const std::string& key, std::any value) { values_[key] = std::move(value); }

const std::any* Context::Get(const std::string& key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string Context::GetString(const std::string& key) const {
  const std::any* value = Get(key);
  if (value == nullptr) return {};
  // any_cast matches the exact stored type. A literal passed to Set is held as const char*, not
  // std::string, so both are tried.
  if (const auto* text = std::any_cast<std::string>(value)) return *text;
  if (const auto* text = std::any_cast<const char*>(value)) return *text;
  return {};
}

void Context::Next() {
  // The index is shared by nested calls. A handler that calls Next runs the rest of the chain
  // inside itself, and the outer loop then finds the index past the end, so no handler runs twice.
  // After Abort the index is at least 1 << 30, and further increments leave it there.
  ++index_;
  while (handlers_ != nullptr && index_ < static_cast<long>(handlers_->size())) {
    (*handlers_)[static_cast<size_t>(index_)](*this);
    ++index_;
  }
}

void Context::AbortWithStatus(int status) {
  Status(status);
  response_.body().clear();
  written_ = true;
  Abort();
}

bool Context::CheckGuard(const HandlerFunc& guard) {
  try {
    guard(*this);
    // The verdict is kept apart from the abort flag because SetHandlers later sets the index back
    // to -1, which wipes the abort. PassGuard therefore calls Abort again for a refused request.
    guard_verdict_ = IsAborted() ? GuardVerdict::kRefused : GuardVerdict::kAdmitted;
  } catch (...) {
    guard_failure_ = std::current_exception();
    guard_verdict_ = GuardVerdict::kFailed;
  }
  return guard_verdict_ == GuardVerdict::kAdmitted;
}

void Context::PassGuard(const HandlerFunc& guard) {
  switch (guard_verdict_) {
    case GuardVerdict::kNotRun:
      return guard(*this);
    case GuardVerdict::kAdmitted:
      return;
    case GuardVerdict::kRefused:
      return Abort();
    case GuardVerdict::kFailed:
      std::rethrow_exception(guard_failure_);
  }
}

void Context::Status(int status) { response_.result(static_cast<unsigned>(status)); }

int Context::StatusCode() const { return static_cast<int>(response_.result_int()); }

void Context::SetHeader(std::string_view name, std::string_view value) { response_.set(ToBeast(name), ToBeast(value)); }

void Context::AddHeader(std::string_view name, std::string_view value) { response_.insert(ToBeast(name), ToBeast(value)); }

void Context::SetCookie(const CookieSpec& cookie) {
  auto header = FormatSetCookie(cookie);
  if (!header) {
    AddError("set cookie: " + header.message());
    return;
  }
  response_.insert(http::field::set_cookie, *header);
}

std::shared_ptr<const std::string> Context::SharedBody() {
  // The request's own string is empty of use after the move, so Body() switches to shared_body_
  // from here on.
  if (!shared_body_) shared_body_ = std::make_shared<const std::string>(std::move(request_.body()));
  return shared_body_;
}

void Context::Data(int status, std::string_view content_type, std::string body) {
  Status(status);
  response_.set(http::field::content_type, ToBeast(content_type));
  response_.body() = std::move(body);
  written_ = true;
}

void Context::BeginBody(int status, std::string_view content_type) {
  Data(status, content_type, {});
  ended_ = false;
}

bool Context::AppendBody(std::string_view piece) {
  // Until something is sent, pieces gather in the response itself. With a sink and pieces of 40000
  // bytes, the first is held, the second makes 80000 (over 65536) and sends the head with all of
  // it, and the third starts filling pending_.
  if (!sent_) {
    response_.body() += piece;
    if (sink_ == nullptr || response_.body().size() < kStreamThreshold) return true;
    sent_ = true;
    // The body is moved out before the response is copied, so the head handed to the sink carries
    // no body bytes.
    std::string first = std::move(response_.body());
    response_.body().clear();
    Response head = response_;
    head.keep_alive(request_.keep_alive());
    sink_->Begin(std::move(head));
    return sink_->Write(std::move(first));
  }
  pending_ += piece;
  if (pending_.size() < kStreamThreshold) return true;
  std::string full;
  full.swap(pending_);
  return sink_->Write(std::move(full));
}

void Context::EndBody(bool complete) {
  // True from the start, so FinishSink does nothing for a reply that never called BeginBody, and a
  // second EndBody is ignored.
  if (ended_) return;
  ended_ = true;
  if (!sent_) return;
  // An incomplete body drops its held pieces. A failed last write also makes the end incomplete.
  if (complete && !pending_.empty()) complete = sink_->Write(std::move(pending_));
  pending_ = {};
  sink_->End(complete);
}

bool Context::FinishSink() {
  EndBody(false);
  return sent_;
}

Response Context::TakeResponse() {
  Response response = std::move(response_);
  if (HasNoBody(response.result_int())) {
    // Cleared first because prepare_payload throws if a reply with such a status still has a body.
    response.body().clear();
    response.prepare_payload();
  } else if (request_.method() == http::verb::head) {
    // HEAD reports the length that GET would send, so the size is read before the body is cleared.
    // A Content-Length set by a handler is kept.
    if (response.find(http::field::content_length) == response.end()) {
      response.content_length(response.body().size());
    }
    response.body().clear();
  } else {
    response.prepare_payload();
  }
  return response;
}

}  // namespace router
