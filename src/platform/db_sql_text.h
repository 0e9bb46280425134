#pragma once
// The named binds of the system's SQL texts (":name") in PostgreSQL's positional form ("$n").

#include <string>
#include <string_view>
#include <vector>

namespace platform::db {

struct PositionalSql {
  std::string sql;                 // the text with every bind replaced by $n
  std::vector<std::string> names;  // names[n - 1]: the bind's name, lower case, without ':'
};

// Replaces each ":name" (a letter or '_', then letters, digits, '_') by "$n"; the same name,
// compared without regard to ASCII case, gets the same n. Left alone: text inside '…', E'…',
// "…", $tag$…$tag$, -- and /* */ comments (nested), the "::" cast and ":=", and anything
// between [ ] (array slices such as a[1:n]). An unterminated quote or comment runs to the end.
PositionalSql RewriteBinds(std::string_view sql);

// The name as the layer compares it: ASCII lower case, a leading ':' removed.
std::string NormalizeBindName(std::string_view name);

}  // namespace platform::db
