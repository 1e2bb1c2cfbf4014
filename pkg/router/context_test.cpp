/*
 * Checks Context through its public methods, mostly by building a request with MakeRequest,
 * wrapping it in a Context with a fixed peer address and comparing what it reads or writes. The
 * cases cover request parsing, cookies in both directions, stored values, the order in which a
 * chain runs and stops, and the final form of the reply. Table-driven tests build a fresh Context
 * for each row, so no headers carry over from one row to the next.
 */
#include "pkg/router/context.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/router/test_request.h"
#include "pkg/router/url.h"

namespace router {
namespace {

using testing::MakeRequest;

struct ClientIPCase {
  const char* name;
  const char* forwarded_for;  // nullptr: header absent
  const char* real_ip;
  const char* want;
};

TEST(ContextTest, ClientIPFollowsForwardingHeaders) {
  const ClientIPCase cases[] = {
      {"no headers", nullptr, nullptr, "192.0.2.1"},
      {"forwarded list gives its first entry", "203.0.113.5, 10.0.0.1", nullptr, "203.0.113.5"},
      {"spaces around entries are trimmed", "  203.0.113.5  ,10.0.0.1 ", nullptr, "203.0.113.5"},
      {"ipv6 entries count", "2001:db8::1, 10.0.0.1", nullptr, "2001:db8::1"},
      {"a word falls through to X-Real-IP", "client, 10.0.0.1", "198.51.100.7", "198.51.100.7"},
      {"a bad later entry also falls through", "203.0.113.5, unknown", "198.51.100.7", "198.51.100.7"},
      {"an empty entry is invalid", "203.0.113.5,", nullptr, "192.0.2.1"},
      {"empty forwarded header", "", "198.51.100.7", "198.51.100.7"},
      {"invalid X-Real-IP falls through to the peer", nullptr, "300.1.1.1", "192.0.2.1"},
      {"X-Real-IP list", nullptr, "198.51.100.7, 10.0.0.2", "198.51.100.7"},
  };
  for (const auto& tc : cases) {
    Request request = MakeRequest(http::verb::get, "/");
    // A null pointer leaves the header out, while "" sends it empty; the table has rows for both.
    if (tc.forwarded_for != nullptr) request.set("X-Forwarded-For", tc.forwarded_for);
    if (tc.real_ip != nullptr) request.set("X-Real-IP", tc.real_ip);
    Context c(std::move(request), "192.0.2.1");
    EXPECT_EQ(c.ClientIP(), tc.want) << tc.name;
  }
}

// For a repeated key the first value wins, so "name" is "Jawa Barat" and not "second". A key
// without '=' reads as "", but the pair with the malformed escape "%zz" is dropped and looks just
// like a missing key.
TEST(ContextTest, QueryParametersAreDecoded) {
  Context c(MakeRequest(http::verb::get, "/list?name=Jawa+Barat&code=%3C32%3E&name=second&empty=&flag&bad=%zz"),
            "192.0.2.1");
  EXPECT_EQ(c.RawQuery(), "name=Jawa+Barat&code=%3C32%3E&name=second&empty=&flag&bad=%zz");
  EXPECT_EQ(c.Query("name"), "Jawa Barat");
  EXPECT_EQ(c.Query("code"), "<32>");
  EXPECT_EQ(c.Query("empty"), "");
  EXPECT_EQ(c.Query("flag"), "");
  EXPECT_EQ(c.Query("bad"), std::nullopt);
  EXPECT_EQ(c.Query("missing"), std::nullopt);
}

// Pairs are split at '&' only, so "a=1;b=2" is a single pair and is dropped whole. Keys are
// decoded like values: "%41=%42" is stored as "A" with the value "B".
TEST(ContextTest, QueryPairsWithSemicolonsAreSkipped) {
  auto values = ParseQuery("a=1;b=2&c=3&%41=%42");
  EXPECT_EQ(values.count("a"), 0u);
  EXPECT_EQ(values.at("c"), "3");
  EXPECT_EQ(values.at("A"), "B");
}

// The absolute form must give the same path and query as the plain form, with the host left out of
// both.
TEST(ContextTest, PathIsDecodedAndRawPathKept) {
  Context c(MakeRequest(http::verb::get, "/master-data/cities/a%20b?x=1"), "192.0.2.1");
  EXPECT_EQ(c.Path(), "/master-data/cities/a b");
  EXPECT_EQ(c.RawPath(), "/master-data/cities/a%20b");
  Context absolute(MakeRequest(http::verb::get, "http://example.test/ping?x=1"), "192.0.2.1");
  EXPECT_EQ(absolute.Path(), "/ping");
  EXPECT_EQ(absolute.RawQuery(), "x=1");
}

// Both Cookie headers are searched in order, so "token" comes from the first one, with its quotes
// removed and "%2B" decoded to "+". "broken" is present but does not decode, hence "" instead of
// nullopt. "them" shows that a name must match in full, not as a prefix of "theme".
TEST(ContextTest, CookiesAreFoundAndDecoded) {
  Request request = MakeRequest(http::verb::get, "/");
  request.insert(http::field::cookie, "theme=dark; token=\"abc%2Bdef\"");
  request.insert(http::field::cookie, "token=later; broken=%zz; spaced=a b");
  Context c(std::move(request), "192.0.2.1");
  EXPECT_EQ(c.Cookie("token"), "abc+def");
  EXPECT_EQ(c.Cookie("theme"), "dark");
  EXPECT_EQ(c.Cookie("broken"), "");
  EXPECT_EQ(c.Cookie("spaced"), "a b");
  EXPECT_EQ(c.Cookie("them"), std::nullopt);
}

TEST(ContextTest, SetCookieFormatsAttributes) {
  struct Case {
    CookieSpec cookie;
    const char* want;
  };
  // The values follow the field order of CookieSpec: name, value, path, max_age, http_only,
  // secure, same_site. Reordering those fields would change what the rows mean. A max_age of 0 or
  // -1 is written as 0, while nullopt writes no Max-Age at all.
  const Case cases[] = {
      {{"token", "a.b-c_d", "/", 3600, true, false}, "token=a.b-c_d; Path=/; Max-Age=3600; HttpOnly; SameSite=Lax"},
      {{"token", "", "/", 0, true, false}, "token=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"},
      {{"token", "x", "/", -1, true, false}, "token=x; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"},
      {{"token", "x", "/", std::nullopt, true, false}, "token=x; Path=/; HttpOnly; SameSite=Lax"},
      {{"token", "a b;c=", "/", std::nullopt, false, true}, "token=a+b%3Bc%3D; Path=/; Secure; SameSite=Lax"},
      {{"token", "x", "/", 60, true, false, SameSite::Strict}, "token=x; Path=/; Max-Age=60; HttpOnly; SameSite=Strict"},
      {{"token", "x", "/", 60, true, true, SameSite::None}, "token=x; Path=/; Max-Age=60; HttpOnly; Secure; SameSite=None"},
  };
  for (const auto& tc : cases) {
    Context c(MakeRequest(http::verb::get, "/"), "192.0.2.1");
    c.SetCookie(tc.cookie);
    EXPECT_EQ(c.Res()[http::field::set_cookie], tc.want);
  }
}

// The space makes "bad name" an invalid token, so the failure shows up only in Errors() and no
// header is added.
TEST(ContextTest, SetCookieWithInvalidNameIsRecordedNotWritten) {
  Context c(MakeRequest(http::verb::get, "/"), "192.0.2.1");
  CookieSpec cookie;
  cookie.name = "bad name";
  c.SetCookie(cookie);
  EXPECT_EQ(c.Res().count(http::field::set_cookie), 0u);
  ASSERT_EQ(c.Errors().size(), 1u);
  EXPECT_NE(c.Errors()[0].find("invalid cookie name"), std::string::npos);
}

TEST(ContextTest, ContextValuesAndStrings) {
  Context c(MakeRequest(http::verb::get, "/"), "192.0.2.1");
  c.Set("auth", std::string("{\"id\":1}"));
  // Stored as an int, which GetString does not convert: it returns "" just as for an absent key,
  // and only Get tells the two apart.
  c.Set("count", 3);
  EXPECT_EQ(c.GetString("auth"), "{\"id\":1}");
  EXPECT_EQ(c.GetString("count"), "");
  EXPECT_EQ(c.GetString("absent"), "");
  EXPECT_EQ(c.Get("absent"), nullptr);
}

// Handler a calls Next, which runs b inside it. The abort in b keeps c from running but does not
// unwind a, whose code after Next still adds "A", giving "abA".
TEST(ContextTest, ChainStopsWhenAborted) {
  std::string trace;
  HandlersChain chain{
      [&](Context& c) {
        trace += "a";
        c.Next();
        trace += "A";
      },
      [&](Context& c) {
        trace += "b";
        c.AbortWithStatus(401);
      },
      [&](Context&) { trace += "c"; },
  };
  Context c(MakeRequest(http::verb::get, "/"), "192.0.2.1");
  // The Context keeps only a pointer to the chain, so the chain must live until Next returns.
  c.SetHandlers(&chain);
  c.Next();
  EXPECT_EQ(trace, "abA");
  EXPECT_TRUE(c.IsAborted());
  EXPECT_TRUE(c.Written());
  EXPECT_EQ(c.StatusCode(), 401);
}

// The HEAD reply keeps the length 5 of the body it leaves out, the 204 reply loses its body, and
// the GET reply shows the usual case with both.
TEST(ContextTest, TakeResponseDropsBodiesWhereHttpForbidsThem) {
  Context head(MakeRequest(http::verb::head, "/"), "192.0.2.1");
  head.Data(200, "text/plain", "hello");
  Response head_reply = head.TakeResponse();
  EXPECT_EQ(head_reply[http::field::content_length], "5");
  EXPECT_EQ(head_reply.body(), "");

  Context no_content(MakeRequest(http::verb::get, "/"), "192.0.2.1");
  no_content.Data(204, "text/plain", "ignored");
  EXPECT_EQ(no_content.TakeResponse().body(), "");

  Context get(MakeRequest(http::verb::get, "/"), "192.0.2.1");
  get.Data(200, "text/plain", "hello");
  Response get_reply = get.TakeResponse();
  EXPECT_EQ(get_reply[http::field::content_length], "5");
  EXPECT_EQ(get_reply.body(), "hello");
}

}  // namespace
}  // namespace router

namespace router {
namespace {

TEST(ContextTest, SharedBodyMovesTheBytesOnce) {
  Request request = testing::MakeRequest(http::verb::post, "/upload");
  // 1000 bytes are too long for the string's internal buffer, so a move hands over the heap block
  // and the address stays the same. A short string would be copied into the new object and fail
  // the pointer check.
  request.body() = std::string(1000, 'x');
  const char* bytes = request.body().data();
  Context c(std::move(request), "192.0.2.1");
  auto shared = c.SharedBody();
  EXPECT_EQ(shared->data(), bytes) << "moved, not copied";
  EXPECT_EQ(c.SharedBody(), shared);
  EXPECT_EQ(&c.Body(), shared.get());
}

}  // namespace
}  // namespace router
