/*
 * Writes the archive's parameter text, minus the settings bound to a machine, to a fresh file in a
 * folder of the server's account. It then has pck_sys_base_params.create_spfile on the session
 * turn that file into a second one, and returns the second file's bytes. SetOracleHomePath must
 * come first: GetOracleRootDir asserts it, and CreateSpFile reads home_ to find the owning
 * account. ReplaceHomeMarker and WithoutPlaceSettings work on text alone.
 */
#include "shared/backup/cOraSpfileCreator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/pg_cluster.h"
#include "shared/backup/cSysBaseParams.h"
#include "shared/uAssert.h"

namespace shared {

namespace {

namespace fs = std::filesystem;

// "A", then 12 characters drawn from digits and capital letters, then ".ora". The generator is
// seeded once from random_device and shared by every call, so the two names of one CreateSpFile
// call come from one sequence.
std::string RandomName() {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mt19937 generator{std::random_device{}()};
  std::string name = "A";
  for (int i = 0; i < 12; ++i) name += kChars[generator() % 36];
  return name + ".ora";
}

// Yields the setting's name in lower case: leading blanks and tabs are skipped, and the name ends
// at the next blank, tab or '='. For example "  Port = 5432" gives "port". A blank line or a '#'
// comment gives an empty name, which matches no setting.
std::string SettingName(const std::string& line) {
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line[first] == '#') return {};
  auto end = line.find_first_of(" \t=", first);
  return platform::encoding::LowerAscii(line.substr(first, end == std::string::npos ? end : end - first));
}

}  // namespace

TcOraSpfileCreator::TcOraSpfileCreator(platform::db::Session* session) : session_(session) {
  Assert(session != nullptr, "TcOraSpfileCreator.Create: not Assigned( AOraSession )\r\n");
  Assert(session->IsConnected(), "TcOraSpfileCreator.Create: not AOraSession.Connected\r\n");
}

void TcOraSpfileCreator::SetOracleHomePath(const std::string& home, bool isOraXE) {
  home_ = home;
  isOraXE_ = isOraXE;
  homeSet_ = true;
  // Trailing slashes are stripped but a lone "/" is kept, so "/data//" becomes "/data".
  root_ = home;
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string TcOraSpfileCreator::GetOracleRootDir() const {
  Assert(homeSet_, "сначала SetOracleHomePath, потом GetOracleRootDir\r\n");
  return root_;
}

// Spans between matches are copied into a new string and the search resumes in the original text
// after each marker. Inserted root text is therefore never searched again.
void TcOraSpfileCreator::ReplaceHomeMarker(std::string& text, const std::string& root) {
  const std::string marker = kOracleHomeMarker;
  std::string out;
  std::size_t from = 0;
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
    out.append(text, from, at - from);
    out += root;
    from = at + marker.size();
  }
  out.append(text, from);
  text = std::move(out);
}

std::string TcOraSpfileCreator::WithoutPlaceSettings(const std::string& text) {
  // Where this server's files, sockets and port are is decided by this machine's own
  // configuration; the archive's values would point at the other machine.
  static const char* const kPlaceSettings[] = {"data_directory",    "config_file",
                                               "hba_file",          "ident_file",
                                               "external_pid_file", "port",
                                               "listen_addresses",  "unix_socket_directories",
                                               "include",           "include_if_exists",
                                               "include_dir"};
  std::istringstream in(text);
  std::string out, line;
  // Every kept line is written back ending in "\n", so CRLF text comes out as LF and a last line
  // without an end gains one.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Names are compared after lowering, so "Port=5432" is dropped like "port=5432".
    const std::string name = SettingName(line);
    if (std::any_of(std::begin(kPlaceSettings), std::end(kPlaceSettings), [&](const char* s) { return name == s; }))
      continue;
    out += line + "\n";
  }
  return out;
}

std::string TcOraSpfileCreator::CreateSpFile(const std::string& text) {
  Assert(!text.empty(), "TcOraSpfileCreator.CreateSpFile: порожній текст параметрів");
  // The server process reads and writes both files: a folder of its account.
  const platform::pg::Owner owner = platform::pg::OwnerOf(home_);
  const platform::pg::ServerFolder serverFolder(owner, "tarvix-spfile");
  const std::string& folder = serverFolder.Path();
  // Both files live in the same server-owned folder under separate random names.
  const std::string pfile = folder + "/" + RandomName();
  const std::string spfile = folder + "/" + RandomName();
  {
    std::ofstream out(pfile, std::ios::binary | std::ios::trunc);
    out << WithoutPlaceSettings(text);
    Assert(static_cast<bool>(out), "TcOraSpfileCreator: cannot write " + pfile);
  }
  // Handed to the server account before the query runs, so the server process can read the file.
  serverFolder.GiveAway(pfile);
  try {
    platform::db::Query query(*session_, "SELECT pck_sys_base_params.create_spfile(:pfile, :spfile)");
    query.SetVariable("pfile", pfile);
    query.SetVariable("spfile", spfile);
    query.Execute();
    // Committed only after the call succeeds. On failure the rollback leaves the session usable
    // for the caller.
    session_->Commit();
  } catch (const std::exception&) {
    // Judged by the missing result below, as the server's own text may name the files.
    session_->Rollback();
  }
  // Success is judged only by whether the server left a readable spfile.
  std::ifstream in(spfile, std::ios::binary);
  if (!in) throw std::runtime_error("Ошибка создания spfile[имя базы].ora");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // Kept so LastSpFile can return it later.
  lastSpFile_ = bytes.str();
  return lastSpFile_;
}

}  // namespace shared
