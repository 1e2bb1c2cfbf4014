#include "pkg/sql/prepared_names.h"

#include <gtest/gtest.h>

namespace sql {
namespace {

// Names are new for every statement kept; a full set makes way for a new
// statement by giving up the one used least recently, which a lookup renews.
TEST(PreparedNames, KeepsTheMostRecentlyUsedWithinTheLimit) {
  PreparedNames names(2);
  const auto a = names.Add("a");
  const auto b = names.Add("b");
  EXPECT_NE(a.name, b.name);
  EXPECT_FALSE(a.evicted || b.evicted);
  EXPECT_EQ(names.Find("a"), a.name);

  const auto c = names.Add("c");
  EXPECT_EQ(c.evicted, b.name);
  EXPECT_EQ(names.Find("b"), std::nullopt);
  EXPECT_EQ(names.Find("a"), a.name);
  EXPECT_EQ(names.size(), 2u);

  names.Forget("a");
  EXPECT_EQ(names.Find("a"), std::nullopt);
  EXPECT_FALSE(names.Full());
  const auto again = names.Add("a");
  EXPECT_FALSE(again.evicted);
  EXPECT_NE(again.name, a.name);
  names.Forget("missing");
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace sql
