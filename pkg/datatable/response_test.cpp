#include <gtest/gtest.h>

#include "pkg/datatable/response.h"

namespace datatable {
namespace {

TEST(DataTableResponse, EncodesCountsAndRowsUnderProtocolKeys) {
  DataTableResponse page;
  page.RecordsTotal = 9000000000;
  page.RecordsFiltered = 2;
  page.Data.push_back(json::Map{{"name", "Bali"}, {"merchant_id", nullptr}, {"id", "P1"}});
  page.Data.push_back(json::Map{{"name", "Aceh"}, {"merchant_id", "M1"}, {"id", "P2"}});
  Result<std::string> text = json::Encode(page.ToJSON());
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text,
            R"({"draw":1,"recordsTotal":9000000000,"recordsFiltered":2,"data":[)"
            R"({"id":"P1","merchant_id":null,"name":"Bali"},{"id":"P2","merchant_id":"M1","name":"Aceh"}]})");
}

TEST(DataTableResponse, EmptyPageIsAnEmptyArray) {
  Result<std::string> text = json::Encode(DataTableResponse{}.ToJSON());
  ASSERT_TRUE(text.ok()) << text.message();
  EXPECT_EQ(*text, R"({"draw":1,"recordsTotal":0,"recordsFiltered":0,"data":[]})");
}

}  // namespace
}  // namespace datatable
