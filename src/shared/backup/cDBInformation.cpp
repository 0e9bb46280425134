/*
 * Describes a PostgreSQL cluster's files for the backup and the restore, as one list of name,
 * directory and group records. TcParentDBInformation keeps the data directory, the tablespace map
 * and the configuration file paths. Its ListClusterFiles walks the data directory, then each
 * tablespace, filters and groups what it finds, and then appends the configuration files as group
 * 4. Three subclasses fill those fields before any listing: from a live superuser session, from
 * the lines of an archive's description via ParseFileLine, or from a data directory on disk.
 * RelistFiles must set walKept_ before it relists, so that IsLeftOutWal can drop spent WAL
 * segments.
 */
#include "shared/backup/cDBInformation.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/pg_cluster.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/uAssert.h"

namespace shared {

namespace fs = std::filesystem;
namespace db = platform::db;

namespace {

// Adds a separator only when the directory lacks one, so "/data/" and "/data" with "x" both give
// "/data/x"; an empty directory yields the bare name.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Passes one byte less than the zero-filled buffer, so a truncated name still ends in a zero; a
// failed call answers "localhost".
std::string HostName() {
  char buffer[256] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return "localhost";
  return buffer;
}

// Trailing slashes go first because filename() of "/srv/pg/main/" is empty; "/srv/pg/main//" then
// gives "main".
std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return fs::path(trimmed).filename().string();
}

// Group 2 is the control file alone and group 1 is anything under pg_wal/, including the folder
// line "pg_wal/" itself; everything else is 0, and group 4 is never given here.
int GroupOf(const std::string& relative) {
  if (relative == "global/pg_control") return 2;
  if (relative.rfind("pg_wal/", 0) == 0) return 1;
  return 0;
}

bool IsExcludedContent(const std::string& relativeFolder) {
  const auto& folders = ExcludedContentFolders();
  return std::find(folders.begin(), folders.end(), relativeFolder) != folders.end();
}

}  // namespace

std::string TFileLine::FullPath() const { return JoinPath(directory, name); }

// A line reads "name=directory,group" and the last comma splits off the group. std::logic_error
// covers both a non-numeric and an out-of-range group, while the used check rejects trailing
// characters such as "0x".
TFileLine ParseFileLine(const std::string& line, const std::vector<std::string>& roots) {
  using platform::encoding::TrimBlanks;
  const auto comma = line.rfind(',');
  Assert(comma != std::string::npos && line.find('=') < comma, "Рядок опису без \"=\" чи \",\": " + line);
  TFileLine parsed;
  const std::string group = TrimBlanks(line.substr(comma + 1));
  Assert(!group.empty(), "Рядок опису без групи: " + line);
  try {
    std::size_t used = 0;
    parsed.group = std::stoi(group, &used);
    Assert(used == group.size(), "Рядок опису з нечисловою групою: " + line);
  } catch (const std::logic_error&) {
    throw EAssertionFailed("Рядок опису з нечисловою групою: " + line);
  }
  const std::string body = line.substr(0, comma);
  auto directoryAt = [&](std::size_t equals) { return TrimBlanks(body.substr(equals + 1)); };
  auto withoutSlash = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  std::size_t split = std::string::npos;
  // Outside group 4, the split falls at the first "=" whose remainder matches a data root, with
  // trailing slashes ignored. For "a=b=/data,0" with root "/data", the split comes at the second
  // "=", so the name is "a=b".
  if (parsed.group != 4) {
    // The leftmost "=" leaves the longest directory.
    for (auto at = body.find('='); at != std::string::npos && split == std::string::npos; at = body.find('=', at + 1))
      for (const std::string& root : roots)
        if (!root.empty() && withoutSlash(directoryAt(at)) == withoutSlash(root)) split = at;
  }
  // Fallback for group 4 and for unmatched lines: the first "=" whose remainder is an absolute
  // path, since configuration files may lie outside every root.
  for (auto at = body.find('='); at != std::string::npos && split == std::string::npos; at = body.find('=', at + 1))
    if (directoryAt(at).rfind('/', 0) == 0) split = at;
  // The assertion above guarantees that the body holds an "=", so this split always exists.
  if (split == std::string::npos) split = body.find('=');
  parsed.name = body.substr(0, split);
  parsed.directory = directoryAt(split);
  Assert(!parsed.directory.empty(), "Рядок опису без каталогу: " + line);
  return parsed;
}

const std::vector<std::string>& ExcludedContentFolders() {
  // The folders PostgreSQL's own base backup leaves empty: runtime state rebuilt at start.
  static const std::vector<std::string> folders{"pg_dynshmem",  "pg_notify",   "pg_replslot", "pg_serial",
                                                "pg_snapshots", "pg_stat_tmp", "pg_subtrans"};
  return folders;
}

const std::vector<std::string>& ExcludedFiles() {
  // An unfinished restore's marker belongs to that restore, never to an archive of the cluster.
  static const std::vector<std::string> files{"postmaster.pid", "postmaster.opts", TRestoreMarker::kFileName};
  return files;
}

// Only client backends are read, without the querying session itself. Sessions whose pid is in
// ownPids are then skipped as well. A local socket has a null client_addr, so its address comes
// back empty.
std::vector<TServerSession> ReadSessionsToCut(db::Session& sysSession, const std::vector<int>& ownPids) {
  db::Query query(sysSession,
                  "SELECT pid, coalesce(datname, '') AS datname, coalesce(usename, '') AS usename,"
                  " coalesce(application_name, '') AS program,"
                  " coalesce(host(client_addr) || coalesce(' (' || client_hostname || ')', ''), '') AS address"
                  " FROM pg_stat_activity"
                  " WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()"
                  " ORDER BY datname, usename, pid");
  query.Execute();
  std::vector<TServerSession> sessions;
  for (int row = 0; row < query.RowCount(); ++row) {
    TServerSession s;
    s.pid = static_cast<int>(query.Field(row, "pid").AsInt());
    if (std::find(ownPids.begin(), ownPids.end(), s.pid) != ownPids.end()) continue;
    s.database = query.Field(row, "datname").AsString();
    s.user = query.Field(row, "usename").AsString();
    s.program = query.Field(row, "program").AsString();
    s.address = query.Field(row, "address").AsString();
    sessions.push_back(std::move(s));
  }
  // Rollback ends the read transaction but leaves the session connected; the caller disconnects
  // it.
  sysSession.Rollback();
  return sessions;
}

// Example line: "база db, користувач u, програма (не вказана), адреса локальний сокет (pid 42)",
// shown for an empty program and address.
std::vector<std::string> DescribeSessionsToCut(const std::vector<TServerSession>& sessions) {
  std::vector<std::string> lines;
  for (const TServerSession& s : sessions) {
    lines.push_back("база " + s.database + ", користувач " + s.user + ", програма " +
                    (s.program.empty() ? std::string("(не вказана)") : s.program) + ", адреса " +
                    (s.address.empty() ? std::string("локальний сокет") : s.address) + " (pid " +
                    std::to_string(s.pid) + ")");
  }
  return lines;
}

// The data directory comes first, then the tablespace locations in the map's order, which sorts
// oids as text.
std::vector<std::string> TcParentDBInformation::DataRoots() const {
  std::vector<std::string> roots{oracleHome_};
  for (const auto& [oid, location] : tablespaces_) roots.push_back(location);
  return roots;
}

std::string TcParentDBInformation::GetInitFileName() const { return initFile_; }
std::string TcParentDBInformation::GetPasswordFileName() const { return passwordFile_; }
std::string TcParentDBInformation::GetSpFileName() const { return spFile_; }

// Keeps fileRecords_ and fileNames_ parallel, so each index names the same file in both.
void TcParentDBInformation::AddLine(const std::string& name, const std::string& directory, int group) {
  fileRecords_.push_back({name, directory, group});
  fileNames_.push_back(fileRecords_.back().FullPath());
}

// Clears all three lists, so a second call, such as the one from RelistFiles, starts afresh
// instead of appending.
void TcParentDBInformation::ListClusterFiles() {
  Assert(!oracleHome_.empty());
  fileRecords_.clear();
  fileNames_.clear();
  foreignLinks_.clear();
  // Configuration files inside the data directory travel in group 4 only.
  std::set<std::string> configured;
  // Each path is normalized here and compared with the walk's normalized paths, so "a//b" still
  // matches.
  for (const std::string& file : {initFile_, passwordFile_, identFile_, spFile_}) {
    if (!file.empty()) configured.insert(fs::path(file).lexically_normal().string());
  }

  auto listRoot = [&](const std::string& root, bool isDataDirectory) {
    struct Line {
      std::string name;
      int group;
    };
    std::vector<Line> lines;
    std::set<std::string> foldersWithFiles;
    std::vector<std::string> folders;
    std::error_code ec;
    // An iteration error ends the loop, and the lines gathered up to then are still added.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string relative = path.lexically_relative(root).generic_string();
      std::error_code statError;
      // symlink_status does not follow links, so a link to a folder is judged as a link and is
      // never walked into.
      const auto status = it->symlink_status(statError);
      if (fs::is_directory(status)) {
        folders.push_back(relative);
        // An excluded folder is still listed, and with no files counted it gets its own empty
        // line, but its contents are skipped.
        if (isDataDirectory && IsExcludedContent(relative)) it.disable_recursion_pending();
        continue;
      }
      if (fs::is_symlink(status)) {
        // Tablespace links are recorded apart and put back by the restore.
        const bool tablespaceLink = isDataDirectory && fs::path(relative).parent_path() == "pg_tblspc" &&
                                    tablespaces_.count(path.filename().string()) != 0;
        if (!tablespaceLink) foreignLinks_.push_back(path.string());
        continue;
      }
      if (!fs::is_regular_file(status)) continue;
      // Relation cache files: the server deletes and rebuilds them at every start.
      if (path.filename() == "pg_internal.init") continue;
      if (isDataDirectory && IsLeftOutWal(relative)) continue;
      if (isDataDirectory) {
        const auto& excluded = ExcludedFiles();
        if (std::find(excluded.begin(), excluded.end(), relative) != excluded.end()) continue;
        if (configured.count(path.lexically_normal().string())) continue;
      }
      // Files inside tablespaces are always group 0.
      lines.push_back({relative, isDataDirectory ? GroupOf(relative) : 0});
      // Marks every ancestor, so "base/1/123" marks "base/1" and "base"; only folders with no file
      // anywhere below them get a line of their own.
      for (fs::path parent = fs::path(relative).parent_path(); !parent.empty(); parent = parent.parent_path()) {
        foldersWithFiles.insert(parent.generic_string());
      }
    }
    // A folder holding no file would be lost by a copy of files: it gets a line of its own.
    for (const std::string& folder : folders) {
      // The trailing slash is how the backup tells a folder line from a file line.
      if (!foldersWithFiles.count(folder)) lines.push_back({folder + "/", GroupOf(folder + "/")});
    }
    // Sorted by name within each root; the roots keep their order, data directory first, and the
    // parameter files come last.
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.name < b.name; });
    for (const Line& line : lines) AddLine(line.name, root, line.group);
  };

  listRoot(oracleHome_, true);
  for (const auto& [oid, location] : tablespaces_) listRoot(location, false);
  AddParameterFiles();
}

// Without a kept list, as before RelistFiles, nothing is left out. With the list {A}, "pg_wal/B"
// and "pg_wal/archive_status/B.done" are dropped unless "B.ready" exists. Files in other
// subfolders, and names that do not look like segments, always stay.
bool TcParentDBInformation::IsLeftOutWal(const std::string& relative) const {
  if (walKept_.empty() || relative.rfind("pg_wal/", 0) != 0) return false;
  const fs::path path(relative);
  std::string segment = path.filename().string();
  if (path.parent_path() == "pg_wal/archive_status") {
    // The status of a segment left out would name a file the copy does not hold.
    const auto dot = segment.find('.');
    if (dot == std::string::npos) return false;
    segment = segment.substr(0, dot);
  } else if (path.parent_path() != "pg_wal") {
    return false;
  }
  if (!platform::pg::IsWalSegmentName(segment)) return false;
  if (std::find(walKept_.begin(), walKept_.end(), segment) != walKept_.end()) return false;
  // A segment the archiver still owes stays, with its status: the WAL archive must not lose it.
  std::error_code ec;
  return !fs::exists(fs::path(oracleHome_) / "pg_wal/archive_status" / (segment + ".ready"), ec);
}

// Only existing regular files are added, in the order configuration, host rules, ident map, auto
// file; the constructor from description lines relies on that order.
void TcParentDBInformation::AddParameterFiles() {
  std::error_code ec;
  for (const std::string& file : {initFile_, passwordFile_, identFile_, spFile_}) {
    if (file.empty() || !fs::is_regular_file(file, ec)) continue;
    const fs::path path(file);
    AddLine(path.filename().string(), path.parent_path().string(), 4);
  }
}

// Requires a connected session and disconnects it on success and on failure alike, so the file
// walk runs with no query session open.
TcLiveDBInformation::TcLiveDBInformation(ILogMessageManager& log, db::Session& sysSession)
    : TcParentDBInformation(log) {
  Assert(sysSession.IsConnected());
  try {
    db::Query info(sysSession,
                   "SELECT current_setting('cluster_name') AS cluster_name,"
                   " current_setting('data_directory') AS data_directory,"
                   " current_setting('server_version') AS server_version,"
                   " current_setting('config_file') AS config_file,"
                   " current_setting('hba_file') AS hba_file,"
                   " current_setting('ident_file') AS ident_file");
    info.Execute();
    oracleHome_ = info.Field(0, "data_directory").AsString();
    const std::string clusterName = info.Field(0, "cluster_name").AsString();
    // With an empty cluster_name, the last component of the data directory is used, so
    // "/srv/pg/main/" gives "main".
    oracleSID_ = clusterName.empty() ? LastComponent(oracleHome_) : clusterName;
    oraVersion_ = info.Field(0, "server_version").AsString();
    initFile_ = info.Field(0, "config_file").AsString();
    passwordFile_ = info.Field(0, "hba_file").AsString();
    identFile_ = info.Field(0, "ident_file").AsString();
    spFile_ = JoinPath(oracleHome_, "postgresql.auto.conf");
    localhost_ = HostName();
    isOraXE_ = true;

    // Tablespaces with an empty location, the built-in ones, are skipped; only the others become
    // roots.
    db::Query spaces(sysSession,
                     "SELECT oid::text AS oid, pg_tablespace_location(oid) AS location FROM pg_tablespace "
                     "WHERE pg_tablespace_location(oid) <> '' ORDER BY oid");
    spaces.Execute();
    for (int row = 0; row < spaces.RowCount(); ++row) {
      tablespaces_[spaces.Field(row, "oid").AsString()] = spaces.Field(row, "location").AsString();
    }
    sysSession.Rollback();
  } catch (...) {
    sysSession.Disconnect();
    throw;
  }
  sysSession.Disconnect();
  ListClusterFiles();
}

// The segment list is stored first because ListClusterFiles consults it through IsLeftOutWal.
void TcLiveDBInformation::RelistFiles(const std::vector<std::string>& walSegments) {
  walKept_ = walSegments;
  ListClusterFiles();
}

// Rebuilds the description from stored lines without touching the disk. spFile_ is derived from
// the data directory, never read from a line.
TcStaticDBInformation::TcStaticDBInformation(ILogMessageManager& log, const std::vector<std::string>& lines,
                                             bool isOraXE, const std::string& localhost, const std::string& oraVersion,
                                             const std::string& oracleHome, const std::string& oracleSID,
                                             std::map<std::string, std::string> tablespaces)
    : TcParentDBInformation(log) {
  Assert(!localhost.empty() && !oraVersion.empty() && !oracleHome.empty() && !oracleSID.empty());
  isOraXE_ = isOraXE;
  localhost_ = localhost;
  oraVersion_ = oraVersion;
  oracleHome_ = oracleHome;
  oracleSID_ = oracleSID;
  tablespaces_ = std::move(tablespaces);
  spFile_ = JoinPath(oracleHome_, "postgresql.auto.conf");
  // Counts the group 4 lines other than postgresql.auto.conf; the first three become the
  // configuration, host rules and ident paths, and any further ones set no path.
  int parameterFiles = 0;
  const std::vector<std::string> roots = DataRoots();
  for (const std::string& line : lines) {
    const TFileLine parsed = ParseFileLine(line, roots);
    fileRecords_.push_back(parsed);
    fileNames_.push_back(parsed.FullPath());
    if (parsed.group != 4 || parsed.name == "postgresql.auto.conf") continue;
    // Group 4 is written as the configuration file, then the host rules, then the ident map.
    if (parameterFiles == 0) initFile_ = parsed.FullPath();
    if (parameterFiles == 1) passwordFile_ = parsed.FullPath();
    if (parameterFiles == 2) identFile_ = parsed.FullPath();
    ++parameterFiles;
  }
}

TcOnDiskDBInformation::TcOnDiskDBInformation(ILogMessageManager& log, const std::string& dataDirectory)
    : TcParentDBInformation(log) {
  Assert(!dataDirectory.empty());
  oracleHome_ = dataDirectory;
  oracleSID_ = LastComponent(dataDirectory);
  oraVersion_ = platform::pg::MajorVersionOf(dataDirectory);
  localhost_ = HostName();
  isOraXE_ = true;
  initFile_ = JoinPath(oracleHome_, "postgresql.conf");
  // The last argument holding "config_file=" wins, and everything after the key becomes the path.
  for (const std::string& arg : platform::pg::ReadPostmasterOpts(dataDirectory)) {
    const std::string key = "config_file=";
    const auto at = arg.find(key);
    if (at != std::string::npos) initFile_ = arg.substr(at + key.size());
  }
  // A configuration file elsewhere usually keeps the host rules beside it (Debian's layout).
  const std::string configFolder = fs::path(initFile_).parent_path().string();
  std::error_code ec;
  passwordFile_ = JoinPath(configFolder, "pg_hba.conf");
  // Falls back to the data directory when the file is not beside the configuration file; ident
  // files are handled the same way below.
  if (!fs::exists(passwordFile_, ec)) passwordFile_ = JoinPath(oracleHome_, "pg_hba.conf");
  identFile_ = JoinPath(configFolder, "pg_ident.conf");
  if (!fs::exists(identFile_, ec)) identFile_ = JoinPath(oracleHome_, "pg_ident.conf");
  spFile_ = JoinPath(oracleHome_, "postgresql.auto.conf");
  // The tablespaces come from the links on disk, not from a server query.
  for (const auto& [oid, location] : platform::pg::TablespaceLinks(dataDirectory)) tablespaces_[oid] = location;
  ListClusterFiles();
}

}  // namespace shared
