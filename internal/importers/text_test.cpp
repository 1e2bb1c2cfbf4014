/*
 * Checks the field helpers on trimming, character counts, upper-casing and name limits, with
 * multi-byte and malformed UTF-8 written as byte escapes so that the exact input is visible.
 */
#include "internal/importers/text.h"

#include <gtest/gtest.h>

namespace importers {
namespace {

TEST(ImportText, FieldsAreTrimmedAndMissingOnesEmpty) {
  const csv::Record row{"  Jawa Barat \t", "x"};
  EXPECT_EQ(Field(row, 0), "Jawa Barat");
  EXPECT_EQ(Field(row, 2), "");
}

TEST(ImportText, CharactersNotBytes) {
  EXPECT_EQ(CharCount(""), 0u);
  EXPECT_EQ(CharCount("abc"), 3u);
  // Characters of two, three and four bytes: nine bytes count as three.
  EXPECT_EQ(CharCount("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(CharCount("a\xFF\x80"), 3u) << "invalid bytes count one each";
}

TEST(ImportText, UpperFollowsUnicode) {
  EXPECT_EQ(Upper("Jawa barat 12"), "JAWA BARAT 12");
  EXPECT_EQ(Upper("\xC3\xA9t\xC3\xA9"), "\xC3\x89T\xC3\x89");
  // The invalid byte stays as it is and does not stop the letter after it from being changed.
  EXPECT_EQ(Upper("a\xFFz"), "A\xFFZ");
}

TEST(ImportText, NameRule) {
  EXPECT_EQ(NameError(""), "name is required");
  EXPECT_EQ(NameError("J"), "name must be at least 2 characters");
  // One character in two bytes; a limit counted in bytes would let it pass.
  EXPECT_EQ(NameError("\xC3\xA9"), "name must be at least 2 characters");
  EXPECT_FALSE(NameError("Jo"));
  EXPECT_FALSE(NameError(std::string(255, 'a')));
  EXPECT_EQ(NameError(std::string(256, 'a')), "name must be at most 255 characters");
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  EXPECT_FALSE(NameError(wide)) << "200 characters in 400 bytes";
  EXPECT_EQ(RequiredError("", "province_name"), "province_name is required");
  EXPECT_FALSE(RequiredError("x", "province_name"));
}

}  // namespace
}  // namespace importers
