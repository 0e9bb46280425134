/*
 * Reads and adjusts the on-disk state of a PostgreSQL cluster without asking a running server. It
 * reads postmaster.pid, postmaster.opts, PG_VERSION, pg_control (through pg_controldata or as raw
 * bytes), the tablespace links under pg_tblspc and raw catalog heap pages. ResolveClusterPaths
 * combines PostmasterDataOption, RealPath and TablespaceLinks into the real roots a path can lie
 * under, and RootHolding checks paths against those roots. ControlData runs pg_controldata through
 * RunAsOwner, and its field map feeds WalSegmentsNeededToStart and WalSegmentEnd. The socket
 * options that PrivateStartOptions builds are recognised and removed again by StripPrivateOptions,
 * both in argument lists and inside postmaster.opts.
 */
#include "platform/pg_cluster.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/encoding.h"
#include "platform/filesystem.h"

namespace platform::pg {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty list. A line keeps a trailing CR, if it has one.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits a postmaster.opts line: arguments are written in double quotes, separated by blanks.
std::vector<std::string> SplitQuoted(const std::string& text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i >= text.size()) break;
    std::string arg;
    // A quoted argument runs to the next double quote and takes no escapes; an unclosed quote
    // takes the rest of the text. Example: "-D" "/data" gives -D and /data.
    if (text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') arg += text[i++];
      ++i;
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') arg += text[i++];
    }
    args.push_back(arg);
  }
  return args;
}

// Decodes the octal escapes of /proc/self/mountinfo (a blank is "\040").
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape is a backslash followed by three octal digits, so \040 becomes a blank. A
    // backslash not followed that way is copied as it is.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string digits = text.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool IsUnder(const std::string& path, const std::string& folder) {
  // Containment goes by whole path components: /data/x is under /data, but /database is not. Every
  // path is under /.
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

std::optional<PostmasterInfo> ReadPostmasterPid(const std::string& dataDirectory) {
  // Lines: pid, data directory, start time, port, socket folder, listen address, shm key, status.
  const auto lines = ReadLines(dataDirectory + "/postmaster.pid");
  // A missing file, or one with fewer than four lines, gives nothing; the port is on the fourth
  // line.
  if (lines.size() < 4) return std::nullopt;
  PostmasterInfo info;
  try {
    // If any of these lines does not parse, the whole result is empty rather than partly filled.
    info.pid = std::stol(platform::encoding::TrimBlanks(lines[0]));
    info.dataDirectory = platform::encoding::TrimBlanks(lines[1]);
    info.port = std::stoi(platform::encoding::TrimBlanks(lines[3]));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The socket folder line may be absent, in which case socketFolder keeps its default.
  if (lines.size() > 4) info.socketFolder = platform::encoding::TrimBlanks(lines[4]);
  return info;
}

bool IsDataDirectory(const std::string& folder) {
  std::error_code ec;
  // The only test is that PG_VERSION is a regular file; an error such as a denied permission reads
  // as false.
  return !folder.empty() && fs::is_regular_file(fs::path(folder) / "PG_VERSION", ec);
}

std::string MajorVersionOf(const std::string& dataDirectory) {
  std::ifstream in(dataDirectory + "/PG_VERSION");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::encoding::TrimBlanks(text);
}

Owner OwnerOf(const std::string& path) {
  Owner owner;
  struct stat info {};
  // If stat fails, the Owner is returned as default-constructed. A uid with no passwd entry leaves
  // the name empty, and RunAsOwner then does not switch the user.
  if (stat(path.c_str(), &info) != 0) return owner;
  owner.uid = info.st_uid;
  owner.gid = info.st_gid;
  if (const passwd* pw = getpwuid(info.st_uid)) owner.name = pw->pw_name;
  return owner;
}

std::string BinFolder(const std::string& major) {
  // TVX_PG_BINDIR, when it is set and not empty, is used with no check that the folder exists.
  if (const char* configured = std::getenv("TVX_PG_BINDIR"); configured && *configured) return configured;
  const std::string folder = "/usr/lib/postgresql/" + major + "/bin";
  std::error_code ec;
  // An empty result leaves the caller with the bare program name, which env looks up through PATH.
  return fs::is_directory(folder, ec) ? folder : std::string();
}

process::Result RunAsOwner(const Owner& owner, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  std::string runner = "env";
  // The account is switched only when running as root for an owner who is not root and has a known
  // name; otherwise the program runs as the caller.
  if (geteuid() == 0 && owner.uid != 0 && !owner.name.empty()) {
    runner = "runuser";
    all = {"-u", owner.name, "--", "env"};
  }
  // LC_ALL=C keeps the program's output untranslated, so the English labels that ControlData and
  // its callers look up are found on any system.
  all.push_back("LC_ALL=C");
  all.push_back(program);
  all.insert(all.end(), args.begin(), args.end());
  // The owner may not be allowed into the caller's working folder.
  return process::Run(runner, all, std::string("/"));
}

std::vector<std::string> ReadPostmasterOpts(const std::string& dataDirectory) {
  std::ifstream in(dataDirectory + "/postmaster.opts");
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto args = SplitQuoted(text);
  // The first word is the server program itself, so it is dropped.
  if (!args.empty()) args.erase(args.begin());
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Data directory options are removed in both forms, "-D dir" and "-Ddir".
    if (args[i] == "-D") {
      ++i;
      continue;
    }
    if (args[i].rfind("-D", 0) == 0) continue;
    kept.push_back(args[i]);
  }
  return StripPrivateOptions(std::move(kept));
}

bool IsPrivateSocketFolder(const std::string& folder) {
  // Only the last path component is checked against kPrivateSocketPrefix.
  return fs::path(folder).filename().string().rfind(kPrivateSocketPrefix, 0) == 0;
}

std::vector<std::string> PrivateStartOptions(const std::string& socketFolder) {
  // An empty listen_addresses turns off TCP, so the server answers only on a Unix socket in the
  // given folder.
  return {"-c", "listen_addresses=", "-c", "unix_socket_directories=" + socketFolder};
}

std::vector<std::string> StripPrivateOptions(std::vector<std::string> args) {
  static const std::string kSockets = "unix_socket_directories=";
  const auto privateSockets = [&](std::size_t i) {
    return i + 1 < args.size() && args[i] == "-c" && args[i + 1].rfind(kSockets, 0) == 0 &&
           IsPrivateSocketFolder(args[i + 1].substr(kSockets.size()));
  };
  for (std::size_t i = 0; i < args.size();) {
    // The four-word form that PrivateStartOptions builds is removed whole; a lone -c
    // unix_socket_directories pair for a private folder is removed by the next branch. Example: -p
    // 5432 -c listen_addresses= -c unix_socket_directories=F, where F's name starts with
    // kPrivateSocketPrefix, leaves -p 5432. i does not move after an erase, so back-to-back copies
    // are all removed.
    if (i + 3 < args.size() && args[i] == "-c" && args[i + 1] == "listen_addresses=" && privateSockets(i + 2)) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + 4));
    } else if (privateSockets(i)) {
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else {
      ++i;
    }
  }
  return args;
}

bool StripPrivateOptionsFile(const std::string& dataDirectory) {
  const std::string path = dataDirectory + "/postmaster.opts";
  std::ifstream in(path);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // The server writes its program unquoted, then every argument in double quotes.
  const auto quoted = text.find(" \"");
  // With no quoted argument, the whole text is the program and nothing is removed.
  std::string program = quoted == std::string::npos ? text : text.substr(0, quoted);
  while (!program.empty() && (program.back() == '\n' || program.back() == ' ')) program.pop_back();
  const auto all = quoted == std::string::npos ? std::vector<std::string>() : SplitQuoted(text.substr(quoted));
  const auto kept = StripPrivateOptions(all);
  // When nothing private is found, the file is left untouched and the call still counts as a
  // success.
  if (kept.size() == all.size()) return true;
  std::string out = program;
  for (const std::string& arg : kept) out += " \"" + arg + "\"";
  out += "\n";
  struct stat info {};
  // The original file's owner and mode are read first, so the replacement can carry them.
  if (::stat(path.c_str(), &info) != 0) return false;
  // The new text goes to a sibling file that is then renamed over the original. A reader therefore
  // sees either the old file or the whole new one, never a partial write.
  const std::string temporary = path + ".tarvix";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << out;
    if (!file.flush()) return false;
  }
  // chown is tried only as root. Any failure removes the temporary file and leaves postmaster.opts
  // as it was.
  if ((::geteuid() == 0 && ::chown(temporary.c_str(), info.st_uid, info.st_gid) != 0) ||
      ::chmod(temporary.c_str(), info.st_mode & 07777) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

std::map<std::string, std::string> ControlData(const std::string& dataDirectory) {
  std::map<std::string, std::string> fields;
  const std::string folder = BinFolder(MajorVersionOf(dataDirectory));
  const auto result = RunAsOwner(OwnerOf(dataDirectory), folder.empty() ? std::string("pg_controldata") : folder + "/pg_controldata",
                                 {"-D", dataDirectory});
  // A failed run, including one where pg_controldata is missing, gives an empty map, which callers
  // see as missing fields.
  if (result.exitCode != 0) return fields;
  std::istringstream in(result.output);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Each "label: value" line splits at its first colon, so a value holding colons stays whole; a
    // repeated label keeps its last value.
    fields[platform::encoding::TrimBlanks(line.substr(0, colon))] = platform::encoding::TrimBlanks(line.substr(colon + 1));
  }
  return fields;
}

std::string ControlState(const std::string& dataDirectory) {
  const auto fields = ControlData(dataDirectory);
  const auto state = fields.find("Database cluster state");
  // Empty when pg_controldata failed or printed no such field.
  return state == fields.end() ? std::string() : state->second;
}

std::optional<std::string> PostmasterDataOption(const std::string& dataDirectory) {
  std::ifstream in(dataDirectory + "/postmaster.opts");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto args = SplitQuoted(text);
  std::optional<std::string> found;
  // The server takes the last -D it is given.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-D" && i + 1 < args.size()) {
      found = args[++i];
    } else if (args[i].rfind("-D", 0) == 0 && args[i].size() > 2) {
      found = args[i].substr(2);
    }
  }
  return found;
}

int DataDirectoryError(const std::string& folder) {
  // Returns an errno value for the first problem found, checked in this order: an empty name, a
  // folder that cannot be reached, a path that is not a folder, a missing PG_VERSION, an
  // unreadable PG_VERSION. 0 means none of these.
  if (folder.empty()) return ENOENT;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  const std::string version = folder + "/PG_VERSION";
  if (::stat(version.c_str(), &info) != 0) return errno;
  if (::access(version.c_str(), R_OK) != 0) return errno;
  return 0;
}

std::string RealPath(const std::string& path) {
  fs::path absolute = fs::path(path);
  if (absolute.is_relative()) {
    std::error_code ec;
    absolute = fs::current_path(ec) / absolute;
  }
  // lexically_normal folds ".." before any link is resolved, so a/link/.. becomes a, not the
  // parent of the link's target.
  absolute = absolute.lexically_normal();
  // Resolve the deepest part that exists; what does not exist yet cannot be a link.
  fs::path rest;
  // Example: for /srv/db/new, where /srv/db links to /data and new does not exist yet, realpath
  // fails on /srv/db/new and rest becomes new. /srv/db then resolves to /data, giving /data/new.
  for (fs::path existing = absolute;; existing = existing.parent_path()) {
    char* resolved = ::realpath(existing.c_str(), nullptr);
    if (resolved != nullptr) {
      fs::path result(resolved);
      std::free(resolved);
      if (!rest.empty()) result /= rest;
      std::string text = result.lexically_normal().string();
      while (text.size() > 1 && text.back() == '/') text.pop_back();
      return text;
    }
    // Any error other than ENOENT, or reaching the root, ends the walk with platform::fs::Error.
    if (errno != ENOENT || existing == existing.root_path() || existing.empty()) {
      throw platform::fs::Error("cannot resolve", existing.string(), errno);
    }
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
  }
}

bool IsUnderFolder(const std::string& path, const std::string& folder) { return IsUnder(path, folder); }

std::vector<std::string> ClusterPaths::RealRoots() const {
  // The data directory comes first, so RootHolding picks it when a tablespace lies inside it.
  std::vector<std::string> roots{realDataDirectory};
  for (const Tablespace& t : tablespaces) roots.push_back(t.realLocation);
  return roots;
}

std::string ClusterPaths::RootHolding(const std::string& path) const {
  // The path is resolved the same way as the roots, so a link on either side does not hide
  // containment. An empty result means no root holds the path.
  const std::string real = RealPath(path);
  for (const std::string& root : RealRoots()) {
    if (IsUnder(real, root)) return root;
  }
  return {};
}

ClusterPaths ResolveClusterPaths(const std::string& dataDirectory, const std::string& serverDataDirectory) {
  ClusterPaths paths;
  paths.dataDirectory = dataDirectory;
  paths.realDataDirectory = RealPath(dataDirectory);
  // The start directory is taken from a -D recorded in postmaster.opts if there is one, then from
  // serverDataDirectory when it is not empty, then from the given directory.
  if (auto option = PostmasterDataOption(dataDirectory)) {
    paths.startDirectory = *option;
  } else if (!serverDataDirectory.empty()) {
    paths.startDirectory = serverDataDirectory;
  } else {
    paths.startDirectory = dataDirectory;
  }
  for (const auto& [oid, location] : TablespaceLinks(dataDirectory)) {
    // A relative link is relative to pg_tblspc, not to the caller's folder.
    const fs::path target = fs::path(location).is_absolute() ? fs::path(location)
                                                             : fs::path(paths.realDataDirectory) / "pg_tblspc" / location;
    paths.tablespaces.push_back({oid, location, RealPath(target.string())});
  }
  return paths;
}

namespace {

// An LSN is written as two hex halves, so "1/3000028" gives 0x103000028. Each half must be
// entirely hex and fit in 32 bits.
std::optional<std::uint64_t> ParseLsn(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  try {
    std::size_t usedHigh = 0, usedLow = 0;
    const std::string high = text.substr(0, slash), low = text.substr(slash + 1);
    const std::uint64_t hi = std::stoull(high, &usedHigh, 16);
    const std::uint64_t lo = std::stoull(low, &usedLow, 16);
    if (usedHigh != high.size() || usedLow != low.size() || hi > 0xFFFFFFFFu || lo > 0xFFFFFFFFu) return std::nullopt;
    return (hi << 32) | lo;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A field that is missing, or is not wholly decimal, gives nothing.
std::optional<std::uint64_t> ParseNumber(const std::map<std::string, std::string>& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  try {
    std::size_t used = 0;
    const std::uint64_t value = std::stoull(it->second, &used, 10);
    if (used != it->second.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A segment name is the timeline, the high id and the segment within that id, each as eight hex
// digits. With 16 MiB segments perId is 256, so LSN 0x103000028 on timeline 1 is segment 0x103,
// which becomes 000000010000000100000003.
std::string SegmentName(std::uint64_t timeline, std::uint64_t lsn, std::uint64_t segmentBytes) {
  const std::uint64_t segment = lsn / segmentBytes;
  const std::uint64_t perId = 0x100000000ull / segmentBytes;
  char name[32];
  std::snprintf(name, sizeof name, "%08X%08X%08X", static_cast<unsigned>(timeline),
                static_cast<unsigned>(segment / perId), static_cast<unsigned>(segment % perId));
  return name;
}

}  // namespace

std::optional<std::pair<std::string, std::uint64_t>> WalSegmentEnd(const std::map<std::string, std::string>& controlData) {
  const auto needed = WalSegmentsNeededToStart(controlData);
  // Only a start that needs a single segment is handled. A non-empty list also means every field
  // dereferenced below has already parsed, because WalSegmentsNeededToStart returns nothing when
  // one does not.
  if (needed.size() != 1) return std::nullopt;
  const auto location = ParseLsn(controlData.at("Latest checkpoint location"));
  const auto redo = controlData.find("Latest checkpoint's REDO location");
  const std::uint64_t segmentBytes = *ParseNumber(controlData, "Bytes per WAL segment");
  const std::uint64_t pageBytes = *ParseNumber(controlData, "WAL block size");
  // Only a shutdown checkpoint is its own redo point: then nothing after it was written.
  if (redo == controlData.end() || ParseLsn(redo->second) != location || pageBytes == 0) return std::nullopt;
  // Rounds the checkpoint's offset within its segment, plus one page, up to a page boundary.
  // Example: offset 40 with 8192-byte pages gives (40+8192+8191)/8192*8192 = 16384 bytes to keep.
  const std::uint64_t keep = (*location % segmentBytes + pageBytes + pageBytes - 1) / pageBytes * pageBytes;
  // A keep that reaches the segment size would need the next segment, so nothing is returned.
  if (keep >= segmentBytes) return std::nullopt;
  return std::make_pair(needed.front(), keep);
}

bool IsWalSegmentName(const std::string& name) {
  // A name must be exactly 24 upper-case hex digits, as SegmentName writes them; lower case does
  // not match.
  return name.size() == 24 && name.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::vector<std::string> WalSegmentsNeededToStart(const std::map<std::string, std::string>& controlData) {
  const auto redoFile = controlData.find("Latest checkpoint's REDO WAL file");
  const auto checkpoint = controlData.find("Latest checkpoint location");
  const auto timeline = ParseNumber(controlData, "Latest checkpoint's TimeLineID");
  const auto segmentBytes = ParseNumber(controlData, "Bytes per WAL segment");
  const auto pageBytes = ParseNumber(controlData, "WAL block size");
  if (redoFile == controlData.end() || !IsWalSegmentName(redoFile->second) || checkpoint == controlData.end() ||
      !timeline || !segmentBytes || !pageBytes || *segmentBytes == 0 || (0x100000000ull % *segmentBytes) != 0) {
    return {};
  }
  const auto location = ParseLsn(checkpoint->second);
  if (!location) return {};
  // The start reads the checkpoint record again to find where WAL goes on: a record that begins
  // near a segment's end continues in the next one. A page covers the record and its headers.
  std::vector<std::string> names{redoFile->second};
  for (const std::uint64_t at : {*location, *location + *pageBytes}) {
    const std::string name = SegmentName(*timeline, at, *segmentBytes);
    // Names already listed are skipped, so the result holds one to three distinct segments, with
    // the REDO file first.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::map<std::string, std::string> TablespaceLinks(const std::string& dataDirectory) {
  std::map<std::string, std::string> links;
  std::error_code ec;
  // A missing or unreadable pg_tblspc gives an empty map. Entries that are not links, or whose
  // link cannot be read, are skipped. Each key is the entry's file name, and each value is the
  // link target as written.
  for (const auto& entry : fs::directory_iterator(fs::path(dataDirectory) / "pg_tblspc", ec)) {
    std::error_code linkError;
    if (!entry.is_symlink(linkError)) continue;
    const auto target = fs::read_symlink(entry.path(), linkError);
    if (!linkError) links[entry.path().filename().string()] = target.string();
  }
  return links;
}

std::string MountPointOf(const std::string& path) {
  std::error_code ec;
  fs::path existing = fs::absolute(path, ec).lexically_normal();
  // Climbs to the nearest existing ancestor, so a path that does not exist yet still maps to the
  // mount it would land on.
  while (!existing.empty() && existing != existing.root_path() && !fs::exists(existing, ec)) {
    existing = existing.parent_path();
  }
  std::string resolved = fs::weakly_canonical(existing, ec).string();
  if (resolved.empty()) resolved = "/";
  std::string best = "/";
  for (const std::string& line : ReadLines("/proc/self/mountinfo")) {
    // id parent major:minor root mountpoint ...
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    mountPoint = Unescape(mountPoint);
    // The longest mount point that contains the path wins, and "/" is the fallback. Mount points
    // are octal-escaped in mountinfo, which is why Unescape runs first.
    if (IsUnder(resolved, mountPoint) && mountPoint.size() > best.size()) best = mountPoint;
  }
  return best;
}

ServerFolder::ServerFolder(const Owner& owner, const std::string& prefix) : owner_(owner) {
  std::string pattern = platform::fs::TempRoot() + "/" + prefix + "-XXXXXX";
  // mkdtemp fills in the XXXXXX in place and creates the folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw platform::fs::Error("cannot create", pattern, errno);
  path_ = pattern;
  try {
    // If handing the folder to the owner fails, the folder is removed before the error propagates,
    // because no destructor runs for a constructor that throws.
    GiveAway(path_);
  } catch (...) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    throw;
  }
  ::chmod(path_.c_str(), 0700);
}

ServerFolder::~ServerFolder() {
  std::error_code ec;
  // Errors during removal are ignored, so the destructor never throws.
  fs::remove_all(path_, ec);
}

void ServerFolder::GiveAway(const std::string& file) const {
  // Ownership is changed only when running as root for an owner who is not root; otherwise the
  // file stays with the caller.
  if (::geteuid() == 0 && owner_.uid != 0 && ::chown(file.c_str(), owner_.uid, owner_.gid) != 0) {
    throw platform::fs::Error("cannot give to the server's account", file, errno);
  }
}

// Quotes a value for a libpq connection string: single quotes around it, and a backslash before
// each quote or backslash. Example: it's becomes 'it\'s'.
std::string ConnInfoValue(const std::string& value) {
  std::string out = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::optional<std::uint64_t> ControlSystemIdentifier(const std::string& controlFile) {
  std::uint64_t id = 0;
  // The identifier is the first eight bytes of pg_control, read in the host's byte order. Shorter
  // input gives nothing.
  if (controlFile.size() < sizeof id) return std::nullopt;
  std::memcpy(&id, controlFile.data(), sizeof id);
  return id;
}

namespace {

template <class T>
T At(const std::string& page, std::size_t offset) {
  // memcpy avoids an unaligned read. The caller must keep offset plus sizeof(T) inside the page.
  T v{};
  std::memcpy(&v, page.data() + offset, sizeof v);
  return v;
}

}  // namespace

std::set<std::uint32_t> TablespaceOidsOfCatalog(const std::string& heapFile) {
  // Walks each full 8 kB page of a catalog heap file, ignoring a trailing partial page, and
  // collects the OIDs of rows that are live as far as the header bits tell.
  constexpr std::size_t kPage = 8192, kPageHeader = 24, kTupleHeader = 23;
  constexpr std::uint16_t kXminInvalid = 0x0200, kXmaxInvalid = 0x0800, kXmaxLockOnly = 0x0080, kHasOid = 0x0008;
  std::set<std::uint32_t> oids;
  for (std::size_t start = 0; start + kPage <= heapFile.size(); start += kPage) {
    const std::string page = heapFile.substr(start, kPage);
    // pd_lower, at byte 12, marks the end of the line pointer array. A value outside the range
    // from the header size to the page size makes the page unusable here, so it is skipped.
    const auto lower = At<std::uint16_t>(page, 12);
    if (lower < kPageHeader || lower > kPage) continue;
    for (std::size_t item = kPageHeader; item + 4 <= lower; item += 4) {
      const auto lp = At<std::uint32_t>(page, item);
      // Each line pointer packs a 15-bit offset, 2 flag bits and a 15-bit length.
      const std::size_t off = lp & 0x7FFF, flags = (lp >> 15) & 3, len = lp >> 17;
      if (flags != 1 || len < kTupleHeader || off + len > kPage) continue;  // LP_NORMAL only
      // Tuple header fields read here: xmax at byte 4, infomask at byte 20 and the header length
      // at byte 22.
      const auto xmax = At<std::uint32_t>(page, off + 4);
      const auto infomask = At<std::uint16_t>(page, off + 20);
      const std::size_t hoff = static_cast<unsigned char>(page[off + 22]);
      // A row whose inserting transaction is marked invalid never existed.
      if ((infomask & kXminInvalid) != 0) continue;
      // Deleted, or its delete not known to have failed: not a tablespace this archive vouches for.
      if (xmax != 0 && (infomask & (kXmaxInvalid | kXmaxLockOnly)) == 0) continue;
      // Before 12 the OID sat in the header, just below the data; since then it is the first column.
      const bool oldOid = (infomask & kHasOid) != 0;
      const std::size_t at = oldOid ? hoff - 4 : hoff;
      // The header length must at least cover the fixed header, and the OID must lie within the
      // tuple.
      if (hoff < kTupleHeader || at + 4 > len) continue;
      oids.insert(At<std::uint32_t>(page, off + at));
    }
  }
  return oids;
}

std::vector<ConnSetting> ParseConnInfo(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = ::PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    // With no message from libpq, the failure is reported as out of memory. The message is copied
    // before PQfreemem releases it.
    std::string reason = error != nullptr ? error : "out of memory";
    if (error != nullptr) ::PQfreemem(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    throw std::runtime_error(reason);
  }
  std::vector<ConnSetting> settings;
  for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // Options without a value are skipped. Each one kept carries its keyword, its environment
    // variable name (or empty) and its value.
    if (o->val == nullptr) continue;
    settings.push_back({o->keyword, o->envvar != nullptr ? o->envvar : "", o->val});
  }
  ::PQconninfoFree(options);
  return settings;
}

}  // namespace platform::pg
