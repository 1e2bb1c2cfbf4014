/*
 * Exercises the helper through its interface, built without configuration, logger or stores, since
 * the methods under test need none of them. The password tests make hashes directly with
 * HashBcrypt to choose the cost, then check them through the helper. The record tests cover the
 * map clone and the login record, including repeated reads of the same text.
 */
#include "pkg/helpers/helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "pkg/helpers/password.h"

namespace {

helpers::HelperPtr Bare() { return helpers::NewHelper(nullptr, nullptr, nullptr, nullptr); }

// A hash carries its own prefix, cost and salt, so verification needs no setting besides the hash
// text.
TEST(Password, BcryptOfEveryPrefixAndCost) {
  auto hashed = helpers::HashBcrypt("secret-pass", 10);
  ASSERT_TRUE(hashed.ok()) << hashed.message();
  EXPECT_EQ(hashed->substr(0, 7), "$2b$10$");
  auto helper = Bare();
  EXPECT_TRUE(helper->VerifyPassword(*hashed, "secret-pass"));
  EXPECT_FALSE(helper->VerifyPassword(*hashed, "secret-pasS"));

  std::string changed = *hashed;
  // Swaps the last character for one that surely differs; the recomputed text is compared over its
  // whole length, so this alone must fail.
  changed.back() = changed.back() == 'a' ? 'b' : 'a';
  EXPECT_FALSE(helper->VerifyPassword(changed, "secret-pass"));

  for (const char* prefix : {"$2a$", "$2y$"}) {
    // Replaces the four characters "$2b$" and keeps cost, salt and digest, which the three
    // variants compute alike for this password.
    std::string other = prefix + hashed->substr(4);
    EXPECT_TRUE(helper->VerifyPassword(other, "secret-pass")) << prefix;
  }
  // Cost 4 is the lowest bcrypt allows, which keeps the test quick.
  auto cheap = helpers::HashBcrypt("secret-pass", 4);
  ASSERT_TRUE(cheap.ok());
  EXPECT_TRUE(helper->VerifyPassword(*cheap, "secret-pass"));
}

TEST(Password, MalformedHashesNeverMatch) {
  auto helper = Bare();
  // The cases stop at different points: "$2b$" is too short for the prefix check, "$1$abc$def" is
  // an MD5 form, and "$2b$10$short" passes the prefix check but is no usable setting for crypt.
  // "*0" is the kind of text crypt returns on failure.
  for (const char* hashed : {"", "$2b$", "$2b$10$short", "plain-text", "$1$abc$def", "*0"}) {
    EXPECT_FALSE(helper->VerifyPassword(hashed, "")) << hashed;
    // Makes sure that a stored plain text does not match itself.
    EXPECT_FALSE(helper->VerifyPassword(hashed, "plain-text")) << hashed;
  }
}

// bcrypt reads the password up to its first NUL byte; such a password must
// neither match the hash of what precedes the NUL nor be hashed at all.
TEST(Password, PasswordsHoldingANulByteNeverMatchAndAreNotHashed) {
  auto helper = Bare();
  auto hashed = helpers::HashBcrypt("admin12345", 4);
  ASSERT_TRUE(hashed.ok()) << hashed.message();
  using namespace std::string_literals;
  // The s suffix keeps the bytes after each NUL; a plain C string would end there and the cases
  // would lose their point.
  for (const std::string& password : {"admin12345\0junk"s, "admin12345\0"s, "\0"s, "\0admin12345"s}) {
    EXPECT_FALSE(helper->VerifyPassword(*hashed, password)) << password.size();
    auto refused = helper->HashPassword(password);
    ASSERT_FALSE(refused.ok()) << password.size();
    EXPECT_EQ(refused.message(), "bcrypt: the password holds a NUL byte");
  }
  // Shows that the refusals above came from the NUL bytes and not from a bad hash.
  EXPECT_TRUE(helper->VerifyPassword(*hashed, "admin12345"));
}

TEST(Helper, CloneWithoutFieldDropsOnlyTheExactKey) {
  domain::User user;
  user.id = "01HZY0000000000000000000AA";
  user.email = "a@b.c";
  user.password = "$2b$10$hash";
  auto helper = Bare();

  auto without = helper->CloneStructWithoutField(user.ToJSON(), "password");
  ASSERT_TRUE(without.ok());
  EXPECT_FALSE(without->contains("password"));
  EXPECT_EQ((*without)["email"], "a@b.c");
  // Indexing would add a missing key as null, so it is the size check after this that proves the
  // member was really there.
  EXPECT_TRUE((*without)["merchant_relation"].is_null());
  EXPECT_EQ(without->size(), user.ToJSON().size() - 1);

  // Differs from the member only in case, so nothing may be dropped.
  auto kept = helper->CloneStructWithoutField(user.ToJSON(), "Password");
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(kept->contains("password"));

  auto encoded = helper->StructTobyte(*without);
  ASSERT_TRUE(encoded.ok());
  EXPECT_LT(encoded->find("\"blocked\""), encoded->find("\"email\""));  // keys in byte order
}

TEST(Helper, AuthInfoDecodesTheLoginRecord) {
  auto helper = Bare();
  EXPECT_EQ(helper->GetAuthInfo("").message(), "EOF");
  EXPECT_FALSE(helper->GetAuthInfo("{not json").ok());
  // Valid JSON with a member of the wrong type, so the refusal comes from the decoding of the
  // user, not from the parser.
  EXPECT_FALSE(helper->GetAuthInfo(R"({"email": 5})").ok());

  auto user = helper->GetAuthInfo(
      R"({"id":"U1","merchant_id":"M1","unknown":1,"users_role_relation":{"id":"R1","role_key":"SPM"}})");
  ASSERT_TRUE(user.ok()) << user.message();
  EXPECT_EQ(user->id, "U1");
  EXPECT_EQ(user->merchant_id, "M1");
  ASSERT_TRUE(user->users_role_relation.has_value());
  EXPECT_EQ(user->users_role_relation->role_key, "SPM");
}

// Decoded users are kept by their record text: every text, seen again or
// after far more other texts than are kept, still gives its own user.
TEST(Helper, AuthInfoOfARecordSeenBeforeIsItsOwnUser) {
  auto helper = Bare();
  // For n = 37 this gives id U37 and merchant M2, as 37 % 7 is 2. Many records share a merchant,
  // but no two share an id.
  auto record = [](int n) { return R"({"id":"U)" + std::to_string(n) + R"(","merchant_id":"M)" + std::to_string(n % 7) + R"("})"; };
  // The first round reads 3000 different texts, the second returns to every 37th, whether it is
  // still kept or has to be parsed again.
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 3000; n += (round == 0 ? 1 : 37)) {
      auto user = helper->GetAuthInfo(record(n));
      ASSERT_TRUE(user.ok()) << user.message();
      EXPECT_EQ(user->id, "U" + std::to_string(n));
      EXPECT_EQ(user->merchant_id, "M" + std::to_string(n % 7));
    }
  }
  EXPECT_FALSE(helper->GetAuthInfo("{not json").ok()) << "a failure is not kept";
  EXPECT_FALSE(helper->GetAuthInfo("{not json").ok());
}

}  // namespace
