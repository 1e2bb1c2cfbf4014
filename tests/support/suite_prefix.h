#pragma once
// A database name prefix for the suite that gtest is running.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace support {

// The running suite's name in lower case, with "_" for anything but letters
// and digits ("Resources/MasterData" gives "resources_masterdata").
inline std::string SuitePrefix() {
  std::string prefix = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
  for (char& c : prefix) {
    const auto byte = static_cast<unsigned char>(c);
    c = std::isalnum(byte) ? static_cast<char>(std::tolower(byte)) : '_';
  }
  return prefix;
}

}  // namespace support
