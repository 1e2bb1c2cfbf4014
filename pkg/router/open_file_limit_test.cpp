/*
 * Lowers the process's own soft limit, then checks that the raise reaches the hard limit and is
 * visible to getrlimit.
 */
#include "pkg/router/open_file_limit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace router {
namespace {

TEST(OpenFileLimit, SoftLimitIsRaisedToTheHardLimit) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  if (original.rlim_max < 256) GTEST_SKIP() << "hard limit too low to lower the soft one";
  rlimit lowered = original;
  // The hard value stays as it was, since an unprivileged process could not restore it.
  lowered.rlim_cur = 128;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

  auto raised = RaiseOpenFileLimit();
  ASSERT_TRUE(raised.ok()) << raised.message();
  EXPECT_EQ(*raised, static_cast<uint64_t>(original.rlim_max));
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, original.rlim_max);
  // Both limits are now equal, so this takes the early return.
  EXPECT_EQ(RaiseOpenFileLimit().value(), static_cast<uint64_t>(original.rlim_max));
}

}  // namespace
}  // namespace router
