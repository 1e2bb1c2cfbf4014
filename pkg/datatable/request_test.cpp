/*
 * Checks how listing bodies bind: which ones are refused, what absent or null members become, that
 * each member reaches its field, and where the number ranges end.
 */
#include <gtest/gtest.h>

#include "pkg/datatable/request.h"

namespace datatable {
namespace {

TEST(BindRequest, RejectsBodiesThatAreNotAListingRequest) {
  // In order: text that is not complete JSON, JSON that is no object, a draw that is absent or 0,
  // then members of the wrong type. Nothing is converted to fit: "1" is no number, 1.5 no int and
  // "true" no bool.
  const char* bodies[] = {
      "",
      "not json",
      R"({"draw":1,)",
      "null",
      "[]",
      R"({})",
      R"({"draw":0})",
      R"({"start":1,"length":10})",
      R"({"draw":"1"})",
      R"({"draw":1.5})",
      R"({"draw":1,"start":"2"})",
      R"({"draw":1,"length":true})",
      R"({"draw":1,"search":"text"})",
      R"({"draw":1,"order":{"column":"name"}})",
      R"({"draw":1,"order":[{"column":1}]})",
      R"({"draw":1,"columns":[{"data":"name","searchable":"true"}]})",
      R"({"draw":1,"columns":[{"data":"name","search":"x"}]})",
      R"({"draw":1,"additional_filter":[1]})",
      R"({"draw":1,"additional_filter":"name"})",
  };
  for (const char* body : bodies) EXPECT_FALSE(BindRequest(body).ok()) << body;
}

TEST(BindRequest, DefaultsForAbsentMembers) {
  // The second body names two members with an explicit null, which must count the same as leaving
  // them out.
  for (const char* body : {R"({"draw":1})", R"({"draw":1,"additional_filter":null,"order":null})"}) {
    Result<DataTableRequest> req = BindRequest(body);
    ASSERT_TRUE(req.ok()) << body << ": " << req.message();
    EXPECT_EQ(req->Draw, 1);
    EXPECT_EQ(req->Start, 0);
    EXPECT_EQ(req->Length, 0);
    EXPECT_EQ(req->Search.Value, "");
    EXPECT_TRUE(req->Order.empty());
    EXPECT_TRUE(req->Columns.empty());
    // A null JSON value is empty as well, so emptiness alone would not show that the filter is
    // still an object.
    EXPECT_TRUE(req->AdditionalFilter.is_object());
    EXPECT_TRUE(req->AdditionalFilter.empty());
  }
}

TEST(BindRequest, ReadsEveryMember) {
  // Also covers what must not disturb binding: unknown members at each level, a negative length,
  // and a second column that gives only its alias.
  Result<DataTableRequest> req = BindRequest(R"({
    "draw": 7, "start": 3, "length": -1, "unknown": {"x": 1},
    "search": {"value": "ba", "regex": false},
    "order": [{"column": "name", "dir": "desc"}, {"column": "id", "dir": "asc"}],
    "columns": [{"data": "name", "name": "", "searchable": true, "orderable": false, "search": {"value": "x"}},
                {"data": "id"}],
    "additional_filter": {"merchant_id": "M1", "count": 5, "ratio": 1.5, "active": true, "gone": null}
  })");
  ASSERT_TRUE(req.ok()) << req.message();
  EXPECT_EQ(req->Draw, 7);
  EXPECT_EQ(req->Start, 3);
  EXPECT_EQ(req->Length, -1);
  EXPECT_EQ(req->Search.Value, "ba");
  ASSERT_EQ(req->Order.size(), 2u);
  EXPECT_EQ(req->Order[0].Column, "name");
  EXPECT_EQ(req->Order[0].Dir, "desc");
  EXPECT_EQ(req->Order[1].Column, "id");
  ASSERT_EQ(req->Columns.size(), 2u);
  EXPECT_EQ(req->Columns[0].Data, "name");
  EXPECT_TRUE(req->Columns[0].Searchable);
  EXPECT_FALSE(req->Columns[0].Orderable);
  EXPECT_EQ(req->Columns[0].Search.Value, "x");
  EXPECT_FALSE(req->Columns[1].Searchable);
  // The filter keeps its JSON types, and its null member stays present.
  EXPECT_EQ(req->AdditionalFilter,
            json::Map::parse(R"({"merchant_id": "M1", "count": 5, "ratio": 1.5, "active": true, "gone": null})"));
}

TEST(BindRequest, PagingTakesSixtyFourBitNumbers) {
  Result<DataTableRequest> req = BindRequest(R"({"draw":1,"start":9223372036854775807,"length":-9223372036854775808})");
  ASSERT_TRUE(req.ok()) << req.message();
  EXPECT_EQ(req->Start, INT64_MAX);
  EXPECT_EQ(req->Length, INT64_MIN);
  // One past INT64_MAX must fail and not wrap to a negative page; the next body does the same for
  // draw, a 32-bit int ending at 2147483647.
  EXPECT_FALSE(BindRequest(R"({"draw":1,"start":9223372036854775808})").ok());
  EXPECT_FALSE(BindRequest(R"({"draw":2147483648})").ok());
}

}  // namespace
}  // namespace datatable
