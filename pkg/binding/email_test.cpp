/*
 * Runs IsEmail over two lists of literal addresses, one that must pass and one that must fail, and
 * prints the address when an expectation breaks. Strings built at run time then pin the length
 * limits.
 */
#include <gtest/gtest.h>

#include "pkg/binding/validate.h"

namespace {

// In the last address the c after \xbc is written \x63, because a hex escape takes in every hex
// digit that follows it.
TEST(IsEmail, AcceptsAddresses) {
  for (const char* address : {
           "user@example.com",
           "first.last+tag@sub.example.co.id",
           "o'neil_#1@example.org",
           "\"john doe\"@example.com",
           "\"a@b\\\"c\"@example.com",
           "x@a-b.example",
           "user@xn--bcher-kva.example",
           "j\xc3\xb6rg@b\xc3\xbc\x63her.de",
       }) {
    EXPECT_TRUE(binding::detail::IsEmail(address)) << address;
  }
}

TEST(IsEmail, RejectsOtherText) {
  for (const char* address : {
           "",
           "plain",
           "@example.com",
           "user@",
           "user@localhost",
           "user@example..com",
           "user@.example.com",
           "user@example.com.",
           "user@-example.com",
           "user@example-.com",
           "user@example.123",
           "user@exa_mple.com",
           ".user@example.com",
           "user.@example.com",
           "us..er@example.com",
           "us er@example.com",
           "user@ex ample.com",
           "a@b@example.com",
           "\"unterminated@example.com",
           "user\xff@example.com",
           "user@[127.0.0.1]",
       }) {
    EXPECT_FALSE(binding::detail::IsEmail(address)) << address;
  }
  // The local part fails at 65 characters and passes at 64; a 64-character label is one over its
  // limit.
  EXPECT_FALSE(binding::detail::IsEmail(std::string(65, 'a') + "@example.com"));
  EXPECT_TRUE(binding::detail::IsEmail(std::string(64, 'a') + "@example.com"));
  EXPECT_FALSE(binding::detail::IsEmail("user@" + std::string(64, 'a') + ".com"));
}

}  // namespace
