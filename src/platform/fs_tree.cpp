/*
 * Path helpers and guarded writes for restoring files into a cluster's folders.
 * WithoutTrailingSlash, IsUnder and Join work on path text only; SystemFolderOf, UnsafeName and
 * PassesThroughLink decide whether a target may be written; MakeFolders, ApplyOwner and
 * WriteDurably create folders and files, changing the owner only when the effective user is root.
 * WriteDurably goes through ReplaceFile, so each file is whole or absent.
 */
#include "platform/fs_tree.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace platform::fs {

namespace stdfs = std::filesystem;

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsUnder(const std::string& path, const std::string& root) {
  const std::string r = WithoutTrailingSlash(root);
  if (r == "/") return true;
  // The slash after the prefix keeps "/data2" from counting as under "/data"; a root of "/"
  // contains every path.
  return path == r || (path.size() > r.size() && path.compare(0, r.size(), r) == 0 && path[r.size()] == '/');
}

std::string Join(const std::string& folder, const std::string& name) {
  const std::string f = WithoutTrailingSlash(folder);
  return f + (f == "/" ? "" : "/") + name;
}

std::string RealPath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const stdfs::path resolved = stdfs::weakly_canonical(stdfs::absolute(path, ec), ec);
  // On any error the input comes back unresolved, only without its trailing slash.
  if (ec) return WithoutTrailingSlash(path);
  return WithoutTrailingSlash(resolved.string());
}

std::string SystemFolderOf(const std::string& path, unsigned ownerUid) {
  if (path == "/") return path;
  static const char* const kSystem[] = {"/bin",  "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32",
                                        "/proc", "/root", "/run", "/sbin", "/sys", "/usr",  "/snap",  "/var"};
  for (const char* folder : kSystem) {
    if (!IsUnder(path, folder)) continue;
    // Only paths strictly below /var/lib/postgresql escape the /var rule; that folder itself is
    // still a system folder.
    if (std::string(folder) == "/var" && IsUnder(path, "/var/lib/postgresql") && path != "/var/lib/postgresql")
      continue;
    return folder;
  }
  for (const char* top : {"/home", "/tmp", "/srv", "/opt", "/mnt", "/media"})
    if (path == top) return path;
  std::string found;
  setpwent();
  // setpwent rewinds the account list and endpwent closes it; the first matching home decides.
  while (const passwd* pw = getpwent()) {
    const std::string home = WithoutTrailingSlash(pw->pw_dir != nullptr ? pw->pw_dir : "");
    if (home.empty() || home == "/" || !IsUnder(path, home)) continue;
    // Another account's home, or exactly the owner's home, is returned whole.
    if (path == home || pw->pw_uid != ownerUid) {
      found = home;
      break;
    }
    const std::string rest = path.substr(home.size() + 1);
    // Only a hidden first component under the owner's home is protected, e.g. home /home/pg and
    // path /home/pg/.ssh/keys give "/home/pg/.ssh"; other paths under it go on to the next
    // account.
    if (!rest.empty() && rest.front() == '.') {
      found = Join(home, rest.substr(0, rest.find('/')));
      break;
    }
  }
  endpwent();
  return found;
}

std::string UnsafeName(const std::string& stored) {
  if (stored.empty()) return "порожнє ім'я";
  // A second character ':' catches a drive letter, as in "C:x".
  if (stored.front() == '/' || stored.front() == '\\' || (stored.size() > 1 && stored[1] == ':'))
    return "абсолютний шлях";
  if (stored.find('\\') != std::string::npos) return "зворотна коса риска в імені";
  std::size_t start = 0;
  // Splits on '/' and checks each part; "a/../b" is refused while "a/b.." passes. A trailing slash
  // yields a last empty part, then the loop stops.
  while (start <= stored.size()) {
    const auto end = stored.find('/', start);
    const std::string part = stored.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return "\"..\" у шляху";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Walks from root one component at a time, e.g. root /srv and path /srv/a/b/f check /srv/a and
// then /srv/a/b.
bool PassesThroughLink(const std::string& path, const std::string& root) {
  std::string current = WithoutTrailingSlash(root);
  if (!IsUnder(path, current) || path == current) return false;
  const std::string rest = path.substr(current == "/" ? 1 : current.size() + 1);
  std::size_t start = 0;
  while (true) {
    const auto end = rest.find('/', start);
    if (end == std::string::npos) return false;  // the last component is the target itself
    current += (current == "/" ? "" : "/") + rest.substr(start, end - start);
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return false;  // created by the restore
      throw Error("не вдалося прочитати", current, errno);
    }
    if (S_ISLNK(st.st_mode)) return true;
    start = end + 1;
  }
}

void ApplyOwner(const std::string& path, const platform::pg::Owner& owner, mode_t mode) {
  // lchown changes a link itself, while chmod below follows links.
  if (geteuid() == 0 && lchown(path.c_str(), owner.uid, owner.gid) != 0)
    throw Error("не вдалося змінити власника", path, errno);
  if (chmod(path.c_str(), mode) != 0) throw Error("не вдалося змінити права доступу", path, errno);
}

void MakeFolders(const std::string& folder, const std::string& root, const platform::pg::Owner& owner) {
  // Stops at root and for folders outside it; the recursion creates parents first.
  if (folder == WithoutTrailingSlash(root) || !IsUnder(folder, root)) return;
  struct stat st {};
  if (lstat(folder.c_str(), &st) == 0) {
    // lstat, so a link in a folder's place also counts as another file.
    if (!S_ISDIR(st.st_mode)) throw Error("на місці каталогу інший файл", folder, ENOTDIR);
    return;
  }
  if (errno != ENOENT) throw Error("не вдалося прочитати", folder, errno);
  MakeFolders(stdfs::path(folder).parent_path().string(), root, owner);
  // EEXIST is tolerated for a folder made meanwhile; owner and mode are applied in both cases.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw Error("не вдалося створити", folder, errno);
  ApplyOwner(folder, owner, 0700);
}

void WriteDurably(const std::string& path, const std::string& contents, const platform::pg::Owner& owner,
                  mode_t mode) {
  // Owner and mode are set on the descriptor inside fill, before the rename, so the final name
  // never shows the file with another owner or mode.
  ReplaceFile(path, 0600, [&](int fd) {
    for (std::size_t written = 0; written < contents.size();) {
      const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Error("не вдалося записати", path, errno);
      }
      written += static_cast<std::size_t>(n);
    }
    if (geteuid() == 0 && ::fchown(fd, owner.uid, owner.gid) != 0)
      throw Error("не вдалося змінити власника", path, errno);
    if (::fchmod(fd, mode) != 0) throw Error("не вдалося змінити права доступу", path, errno);
  });
}

}  // namespace platform::fs
