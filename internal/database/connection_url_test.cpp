#include "internal/database/connection_url.h"

#include <gtest/gtest.h>

namespace database {
namespace {

TEST(EscapePathSegment, KeepsPathCharactersAndEncodesTheRest) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"postgres", "postgres"},
      {"p@ss:word", "p@ss:word"},
      {"AZaz09-_.~$&+:=@", "AZaz09-_.~$&+:=@"},
      {"a/b", "a%2Fb"},
      {"why?", "why%3F"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"semi;comma,hash#", "semi%3Bcomma%2Chash%23"},
      {"quote'\"\\", "quote%27%22%5C"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("nul\0byte", 8), "nul%00byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapePathSegment(c.in), c.out) << c.in;
}

TEST(ConnectionUrl, EscapesUserAndPasswordOnly) {
  EXPECT_EQ(ConnectionUrl("app user", "pass/w?rd", {{"db.local", "5432"}}, "freight", "disable"),
            "postgres://app%20user:pass%2Fw%3Frd@db.local:5432/freight?sslmode=disable");
}

TEST(ConnectionUrl, EncodesWhatEndsLibpqCredentials) {
  // libpq splits the user name at the first ":" and the credentials at the first "@".
  EXPECT_EQ(ConnectionUrl("ops:team@hq", "p@ss:word", {{"h", "1"}}, "d", "require"),
            "postgres://ops%3Ateam%40hq:p%40ss:word@h:1/d?sslmode=require");
}

TEST(ConnectionUrl, NamesEveryServerWithTheSessionKind) {
  EXPECT_EQ(ConnectionUrl("u", "p", {{"pg1", "5432"}, {"10.0.0.2", "5433"}, {"[::1]", "5434"}}, "freight", "prefer",
                          "read-write"),
            "postgres://u:p@pg1:5432,10.0.0.2:5433,[::1]:5434/freight?sslmode=prefer&target_session_attrs=read-write");
}

TEST(ParseServer, ReadsHostAndPortAndRefusesWhatNoUrlCouldHold) {
  struct Case {
    std::string text;
    std::string host;  // empty: refused
    std::string port;
  } cases[] = {
      {"127.0.0.1:5432", "127.0.0.1", "5432"},
      {"db-2.internal:65535", "db-2.internal", "65535"},
      {"[::1]:5432", "[::1]", "5432"},
      {"[fe80::1%25eth0]:1", "[fe80::1%25eth0]", "1"},
      {"localhost", "", ""},
      {":5432", "", ""},
      {"[]:5432", "", ""},
      {"db:", "", ""},
      {"db:0", "", ""},
      {"db:65536", "", ""},
      {"db:54x", "", ""},
      {"db:-1", "", ""},
      {"::1:5432", "", ""},
      {"a,b:5432", "", ""},
      {"a/b:5432", "", ""},
      {"a b:5432", "", ""},
      {"u@a:5432", "", ""},
  };
  for (const auto& c : cases) {
    auto server = ParseServer(c.text);
    if (c.host.empty()) {
      ASSERT_FALSE(server) << c.text;
      EXPECT_EQ(server.kind(), ErrorKind::kInvalid);
      EXPECT_NE(server.message().find("\"" + c.text + "\""), std::string::npos) << server.message();
    } else {
      ASSERT_TRUE(server) << c.text << ": " << server.message();
      EXPECT_EQ(server->host, c.host);
      EXPECT_EQ(server->port, c.port);
    }
  }
}

}  // namespace
}  // namespace database
