#pragma once
// The base of an end-to-end suite: one SeededService for all of the suite's
// tests, over a database named after the suite. A suite that needs more
// declares its own SetUpTestSuite and calls Start with its options; without
// the test servers nothing starts and every test skips.
#include <gtest/gtest.h>

#include "tests/support/seeded_service.h"
#include "tests/support/suite_prefix.h"
#include "tests/support/test_env.h"

namespace support {

template <class Base = ::testing::Test>
class SeededSuite : public Base {
 public:
  static void SetUpTestSuite() { Start(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

 protected:
  void SetUp() override { REQUIRE_TEST_SERVERS(); }

  static void Start(const ServiceOptions& options = {}) {
    if (HaveServers()) service_ = new SeededService(SuitePrefix(), options);
  }
  static SeededService& S() { return *service_; }

 private:
  static inline SeededService* service_ = nullptr;
};

}  // namespace support
