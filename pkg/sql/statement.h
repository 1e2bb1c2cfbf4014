#pragma once
// A statement under construction: pieces of SQL text, some with "?"
// placeholders and their values, and identifiers from data. It becomes final
// text on the connection that runs it, where libpq quotes values and names,
// or text with numbered placeholders and its values sent beside it.
#include <string>
#include <string_view>
#include <vector>

#include "pkg/result/result.h"
#include "pkg/sql/connection.h"
#include "pkg/sql/parameters.h"
#include "pkg/sql/value.h"

namespace sql {

class Statement {
 public:
  Statement() = default;
  explicit Statement(std::string_view sql) { Text(sql); }

  // Text taken as it is ("?" included).
  Statement& Text(std::string_view sql);
  // Text whose "?" placeholders take `params` in order.
  Statement& Bound(std::string_view sql, std::vector<Param> params);
  // A table or column name, quoted as an identifier.
  Statement& Identifier(std::string_view name);
  // Appends all of another statement's pieces.
  Statement& Append(const Statement& other);

  // The final text with values written in as literals. With
  // `parameterized`, also the text with "$n" placeholders and the values
  // beside it, for a statement that is prepared once and run again with
  // other values (names are quoted once for both).
  Result<std::string> Render(Connection& conn, ParamStatement* parameterized = nullptr) const;
  // The text with placeholders left in and names unquoted, for reporting a
  // statement that never reached a connection.
  std::string Preview() const;

 private:
  enum class Kind { kText, kBound, kIdentifier };
  struct Part {
    Kind kind;
    std::string text;
    std::vector<Param> params;
  };
  std::vector<Part> parts_;
};

}  // namespace sql
