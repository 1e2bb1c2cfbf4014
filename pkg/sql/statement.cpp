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

Result<std::string> Statement::Render(Connection& conn) const {
  std::string out;
  for (const Part& part : parts_) {
    if (part.kind == Kind::kText) {
      out += part.text;
      continue;
    }
    auto piece = part.kind == Kind::kBound ? Bind(conn, part.text, part.params) : conn.QuoteIdentifier(part.text);
    if (!piece) return piece.error();
    out += *piece;
  }
  return out;
}

Result<ParamStatement> Statement::Parameterize(Connection& conn) const {
  ParamStatement out;
  for (const Part& part : parts_) {
    if (part.kind == Kind::kText) {
      out.text += part.text;
    } else if (part.kind == Kind::kBound) {
      if (auto bound = BindParameters(part.text, part.params, out); !bound) return bound.error();
    } else {
      auto name = conn.QuoteIdentifier(part.text);
      if (!name) return name.error();
      out.text += *name;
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
