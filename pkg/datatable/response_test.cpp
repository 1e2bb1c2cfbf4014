/*
 * Compares the encoded page as exact text, for filled, empty and failing pages.
 */
#include <gtest/gtest.h>

#include <limits>

#include "pkg/datatable/response.h"

namespace datatable {
namespace {

TEST(DataTableResponse, EncodesCountsAndRowsUnderProtocolKeys) {
  DataTableResponse page;
  // Too large for 32 bits, so a narrowed count would show in the text.
  page.RecordsTotal = 9000000000;
  page.RecordsFiltered = 2;
  // Members are given name first but expected id first: the map orders its keys by bytes, not by
  // insertion.
  page.Data.push_back(json::Map{{"name", "Bali"}, {"merchant_id", nullptr}, {"id", "P1"}});
  page.Data.push_back(json::Map{{"name", "Aceh"}, {"merchant_id", "M1"}, {"id", "P2"}});
  std::string text;
  ASSERT_TRUE(page.AppendJSON(text).ok());
  EXPECT_EQ(text,
            R"({"draw":1,"recordsTotal":9000000000,"recordsFiltered":2,"data":[)"
            R"({"id":"P1","merchant_id":null,"name":"Bali"},{"id":"P2","merchant_id":"M1","name":"Aceh"}]})");
}

TEST(DataTableResponse, EmptyPageIsAnEmptyArray) {
  std::string text;
  ASSERT_TRUE(DataTableResponse{}.AppendJSON(text).ok());
  EXPECT_EQ(text, R"({"draw":1,"recordsTotal":0,"recordsFiltered":0,"data":[]})");
}

TEST(DataTableResponse, RowThatJSONCannotHoldLeavesTheTextAsItWas) {
  DataTableResponse page;
  // A good row comes first, so the head and one whole row are already appended when NaN fails and
  // must be taken back.
  page.Data.push_back(json::Map{{"id", "P1"}});
  page.Data.push_back(json::Map{{"rate", std::numeric_limits<double>::quiet_NaN()}});
  std::string text = "before";
  EXPECT_FALSE(page.AppendJSON(text).ok());
  EXPECT_EQ(text, "before");
}

}  // namespace
}  // namespace datatable
