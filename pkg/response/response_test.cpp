/*
 * Checks replies by status, exact body text, content type and the errors recorded on the context.
 * A table runs each kind of reply on a fresh context; two further tests cover that an error reply
 * leaves the chain running and that unencodable data yields an empty body. No body sink is set, so
 * the bodies are read straight from the response.
 */
#include "pkg/response/response.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace response {
namespace {

router::Context NewContext() { return router::Context(router::Request(router::http::verb::get, "/", 11), "192.0.2.1"); }

std::string Body(router::Context& c) { return c.Res().body(); }

TEST(ResponseTest, EnvelopeShapes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough as long as the lambdas capture nothing; one with a
    // capture would not convert.
    void (*reply)(router::Context&);
    int status;
    const char* body;
  };
  // Bodies are compared as text, not as parsed JSON, so member order and escaping count: a record
  // keeps name before code, while a map given as zeta, alpha comes out as alpha, zeta, and its
  // nested object is sorted too.
  const Case cases[] = {
      {"success with an empty list", [](router::Context& c) { Success(c, json::Value::array()); }, 200,
       R"({"success":true,"data":[]})"},
      {"success with an empty object", [](router::Context& c) { Success(c, json::Value::object()); }, 200,
       R"({"success":true,"data":{}})"},
      {"success with null data", [](router::Context& c) { Success(c, nullptr); }, 200,
       R"({"success":true,"data":null})"},
      {"created keeps record order",
       [](router::Context& c) { Created(c, json::Value{{"name", "Aceh"}, {"code", "11"}}); }, 201,
       R"({"success":true,"data":{"name":"Aceh","code":"11"}})"},
      {"map data in byte order",
       [](router::Context& c) { Success(c, json::Map{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1}}}}); }, 200,
       R"({"success":true,"data":{"alpha":{"a":1,"b":2},"zeta":1}})"},
      {"success with data written in place",
       [](router::Context& c) {
         // The callback appends only the data's own text: the opening of the envelope is already
         // in `out`, and the closing brace follows after it returns.
         SuccessWith(c, [](std::string& out) {
           out += R"({"draw":1})";
           return Status{};
         });
       },
       200, R"({"success":true,"data":{"draw":1}})"},
      {"error without data", [](router::Context& c) { Error(c, 404, "province not found"); }, 404,
       R"({"success":false,"message":"province not found"})"},
      {"error escapes angle brackets", [](router::Context& c) { Error(c, 400, "<b>bad</b> & worse"); }, 400,
       R"({"success":false,"message":"\u003cb\u003ebad\u003c/b\u003e \u0026 worse"})"},
      {"error with an empty message", [](router::Context& c) { Error(c, 500, ""); }, 500, R"({"success":false})"},
      {"plain JSON outside the envelope", [](router::Context& c) { JSON(c, 200, json::Value{{"message", "pong"}}); },
       200, R"({"message":"pong"})"},
  };
  for (const auto& tc : cases) {
    router::Context c = NewContext();
    tc.reply(c);
    EXPECT_EQ(c.StatusCode(), tc.status) << tc.name;
    EXPECT_EQ(Body(c), tc.body) << tc.name;
    EXPECT_EQ(c.Res()[router::http::field::content_type], "application/json; charset=utf-8") << tc.name;
    EXPECT_TRUE(c.Written()) << tc.name;
    // This holds for the error replies as well: Error sends its message to the client and does not
    // record it on the context.
    EXPECT_TRUE(c.Errors().empty()) << tc.name;
  }
}

TEST(ResponseTest, ErrorDoesNotStopTheChain) {
  router::Context c = NewContext();
  Error(c, 401, "Unauthorized");
  EXPECT_FALSE(c.IsAborted());
}

TEST(ResponseTest, UnencodableDataGivesEmptyBodyAndRecordsTheFailure) {
  // The two replies fail at different places, one while a value is encoded and one inside the
  // caller's own callback, and must look the same from outside.
  const std::function<void(router::Context&)> replies[] = {
      [](router::Context& c) { Success(c, json::Value{{"ratio", std::numeric_limits<double>::quiet_NaN()}}); },
      [](router::Context& c) {
        SuccessWith(c, [](std::string& out) -> Status {
          // Text is appended before the failure on purpose: the expected empty body shows that the
          // begun envelope is thrown away.
          out += "{";
          return Err("json: unsupported value: NaN");
        });
      },
  };
  for (const auto& reply : replies) {
    router::Context c = NewContext();
    reply(c);
    // The status stays 200 although no data was sent, so the recorded error is what tells this
    // reply from a good one.
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(Body(c), "");
    EXPECT_TRUE(c.Written());
    ASSERT_EQ(c.Errors().size(), 1u);
    EXPECT_FALSE(c.Errors()[0].empty());
  }
}

}  // namespace
}  // namespace response
