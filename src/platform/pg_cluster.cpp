#include "platform/pg_cluster.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/encoding.h"
#include "platform/filesystem.h"

namespace platform::pg {

namespace fs = std::filesystem;

namespace {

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
  if (folder == "/") return true;
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/');
}

}  // namespace

std::optional<PostmasterInfo> ReadPostmasterPid(const std::string& dataDirectory) {
  // Lines: pid, data directory, start time, port, socket folder, listen address, shm key, status.
  const auto lines = ReadLines(dataDirectory + "/postmaster.pid");
  if (lines.size() < 4) return std::nullopt;
  PostmasterInfo info;
  try {
    info.pid = std::stol(platform::encoding::TrimBlanks(lines[0]));
    info.dataDirectory = platform::encoding::TrimBlanks(lines[1]);
    info.port = std::stoi(platform::encoding::TrimBlanks(lines[3]));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (lines.size() > 4) info.socketFolder = platform::encoding::TrimBlanks(lines[4]);
  return info;
}

bool IsDataDirectory(const std::string& folder) {
  std::error_code ec;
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
  if (stat(path.c_str(), &info) != 0) return owner;
  owner.uid = info.st_uid;
  owner.gid = info.st_gid;
  if (const passwd* pw = getpwuid(info.st_uid)) owner.name = pw->pw_name;
  return owner;
}

std::string BinFolder(const std::string& major) {
  if (const char* configured = std::getenv("TVX_PG_BINDIR"); configured && *configured) return configured;
  const std::string folder = "/usr/lib/postgresql/" + major + "/bin";
  std::error_code ec;
  return fs::is_directory(folder, ec) ? folder : std::string();
}

process::Result RunAsOwner(const Owner& owner, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  std::string runner = "env";
  if (geteuid() == 0 && owner.uid != 0 && !owner.name.empty()) {
    runner = "runuser";
    all = {"-u", owner.name, "--", "env"};
  }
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
  if (!args.empty()) args.erase(args.begin());
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-D") {
      ++i;
      continue;
    }
    if (args[i].rfind("-D", 0) == 0) continue;
    kept.push_back(args[i]);
  }
  return kept;
}

std::string ControlState(const std::string& dataDirectory) {
  const auto result = RunAsOwner(OwnerOf(dataDirectory),
                                 [&] {
                                   const std::string folder = BinFolder(MajorVersionOf(dataDirectory));
                                   return folder.empty() ? std::string("pg_controldata") : folder + "/pg_controldata";
                                 }(),
                                 {"-D", dataDirectory});
  if (result.exitCode != 0) return {};
  std::istringstream in(result.output);
  const std::string key = "Database cluster state:";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return platform::encoding::TrimBlanks(line.substr(key.size()));
  }
  return {};
}

std::map<std::string, std::string> TablespaceLinks(const std::string& dataDirectory) {
  std::map<std::string, std::string> links;
  std::error_code ec;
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
    if (IsUnder(resolved, mountPoint) && mountPoint.size() > best.size()) best = mountPoint;
  }
  return best;
}

ServerFolder::ServerFolder(const Owner& owner, const std::string& prefix) : owner_(owner) {
  std::string pattern = platform::fs::TempRoot() + "/" + prefix + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw platform::fs::Error("cannot create", pattern, errno);
  path_ = pattern;
  try {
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
  fs::remove_all(path_, ec);
}

void ServerFolder::GiveAway(const std::string& file) const {
  if (::geteuid() == 0 && owner_.uid != 0 && ::chown(file.c_str(), owner_.uid, owner_.gid) != 0) {
    throw platform::fs::Error("cannot give to the server's account", file, errno);
  }
}

}  // namespace platform::pg
