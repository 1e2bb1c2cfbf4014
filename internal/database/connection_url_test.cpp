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
  EXPECT_EQ(ConnectionUrl("app user", "pass/w?rd", "db.local", "5432", "freight", "disable"),
            "postgres://app%20user:pass%2Fw%3Frd@db.local:5432/freight?sslmode=disable");
}

TEST(ConnectionUrl, EncodesWhatEndsLibpqCredentials) {
  // libpq splits the user name at the first ":" and the credentials at the first "@".
  EXPECT_EQ(ConnectionUrl("ops:team@hq", "p@ss:word", "h", "1", "d", "require"),
            "postgres://ops%3Ateam%40hq:p%40ss:word@h:1/d?sslmode=require");
}

}  // namespace
}  // namespace database
