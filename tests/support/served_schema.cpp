#include "support/served_schema.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/process.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// "15" < "16" < "100": PostgreSQL version folders compare as numbers.
bool VersionLess(const fs::path& a, const fs::path& b) {
  const std::string x = a.parent_path().parent_path().filename().string();
  const std::string y = b.parent_path().parent_path().filename().string();
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

// The psql of the cluster's PostgreSQL installation, chosen as scripts/pg-cluster.sh chooses
// the server: TVX_PG_BINDIR, else the highest /usr/lib/postgresql/<version>/bin; PATH last.
std::string PsqlProgram() {
  if (const char* bindir = std::getenv("TVX_PG_BINDIR"); bindir && *bindir) {
    return (fs::path(bindir) / "psql").string();
  }
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path psql = version.path() / "bin" / "psql";
    if (fs::exists(psql, ec)) found.push_back(psql);
  }
  if (found.empty()) return "psql";
  return std::max_element(found.begin(), found.end(), VersionLess)->string();
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string SourceFolder() {
  // tests/support/served_schema.cpp -> the tree's root
  const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
  if (!fs::is_directory(root / "sql")) {
    throw std::runtime_error("cannot find the source tree from " + std::string(__FILE__));
  }
  return root.string();
}

std::string SqlFolder() { return (fs::path(SourceFolder()) / "sql").string(); }

void InstallServedSchema(const PgCluster& cluster, const PgRole& role) {
  const fs::path folder = fs::path(SqlFolder()) / "served";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  if (files.empty()) throw std::runtime_error("no SQL files in " + folder.string());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

  std::vector<std::string> args = {"-X", "-q",
                                   "-v", "ON_ERROR_STOP=1",
                                   "-h", cluster.host,
                                   "-p", cluster.port,
                                   "-U", cluster.superuser,
                                   "-d", role.database,
                                   "-c", "SET ROLE " + QuoteIdentifier(role.name)};
  for (const fs::path& file : files) {
    args.push_back("-f");
    args.push_back(file.string());
  }
  const platform::process::Result result = platform::process::Run(PsqlProgram(), args);
  if (result.exitCode != 0) {
    throw std::runtime_error("installing the served schema from " + folder.string() + " failed (exit " +
                             std::to_string(result.exitCode) + "): " + result.failure + result.output);
  }
}

}  // namespace testsupport
