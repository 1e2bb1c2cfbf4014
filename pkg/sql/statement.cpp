/*
 * Builds SQL from an ordered list of pieces and turns it into final text only once a connection is
 * at hand. The chained calls just copy their input into parts_; quoting and binding wait for
 * Render, while Preview needs no connection. Pieces are joined with nothing between them, so
 * callers supply the spaces.
 */
#include "pkg/sql/statement.h"

#include "pkg/sql/literal.h"

namespace sql {

Statement& Statement::Text(std::string_view sql) {
  parts_.push_back({Kind::kText, std::string(sql), {}});
  return *this;
}

Statement& Statement::Bound(std::string_view sql, std::vector<Param> params) {
  parts_.push_back({Kind::kBound, std::string(sql), std::move(params)});
  return *this;
}

Statement& Statement::Identifier(std::string_view name) {
  parts_.push_back({Kind::kIdentifier, std::string(name), {}});
  return *this;
}

Statement& Statement::Append(const Statement& other) {
  parts_.insert(parts_.end(), other.parts_.begin(), other.parts_.end());
  return *this;
}

// Stops at the first piece that fails to quote or bind. `parameterized` is appended to and not
// cleared, so after an error it may hold earlier pieces and must be discarded.
Result<std::string> Statement::Render(Connection& conn, ParamStatement* parameterized) const {
  std::string out;
  for (const Part& part : parts_) {
    switch (part.kind) {
      case Kind::kText:
        out += part.text;
        if (parameterized) parameterized->text += part.text;
        break;
      case Kind::kIdentifier: {
        auto name = conn.QuoteIdentifier(part.text);
        if (!name) return name.error();
        out += *name;
        if (parameterized) parameterized->text += *name;
        break;
      }
      case Kind::kBound: {
        auto bound = Bind(conn, part.text, part.params);
        if (!bound) return bound.error();
        out += *bound;
        if (parameterized) {
          if (auto placed = BindParameters(part.text, part.params, *parameterized); !placed) return placed.error();
        }
        break;
      }
    }
  }
  return out;
}

std::string Statement::Preview() const {
  std::string out;
  for (const Part& part : parts_) out += part.text;
  return out;
}

}  // namespace sql
