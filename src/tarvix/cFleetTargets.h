#pragma once
// The list of databases a fleet run updates: one a line, a libpq service name or a connection
// string (keyword=value … or a postgresql:// URI) without a password. Blank lines and lines
// starting with # are skipped. Each target becomes the libpq environment of the single run that
// updates it, so that it logs on exactly as a single run would with those variables set.

#include <string>
#include <vector>

#include "platform/process.h"

namespace tarvix {

struct TFleetTarget {
  int line = 0;
  std::string text;   // as written (never holds a password: such a line is refused)
  std::string label;  // "007-branch_3": unique, safe as a file name, in the list's order
  platform::process::Child::Environment environment;
};

// Reads the list; patchUser is the role the patch logs on as (a target naming another user is
// refused). Throws std::runtime_error naming the file and line, in Ukrainian, on the first line
// that cannot be a target, and when the list holds none.
std::vector<TFleetTarget> ReadFleetTargets(const std::string& path, const std::string& patchUser);
// The same for the list's text (fileName only names it in refusals).
std::vector<TFleetTarget> ParseFleetTargets(const std::string& text, const std::string& fileName,
                                            const std::string& patchUser);

}  // namespace tarvix
