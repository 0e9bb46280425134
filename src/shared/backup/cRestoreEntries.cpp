/*
 * Helpers a restore uses to map archive entries to paths and to cut a cluster's folders down to
 * the archive. The caller fills kept with AddWithParents, using for each entry the root that
 * RootOf picks. RemoveWhatTheArchiveLacks then walks every root, deletes what kept lacks apart
 * from the fixed exceptions, and flushes the roots.
 */
#include "shared/backup/cRestoreEntries.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/encoding.h"
#include "platform/fs_tree.h"
#include "platform/zip_archive.h"
#include "shared/backup/cRestoreMarker.h"

namespace shared {

namespace stdfs = std::filesystem;
using platform::encoding::EqualsIgnoreCaseAscii;
using platform::fs::IsUnder;
using platform::fs::WithoutTrailingSlash;

// For example 0 gives 0, 1 and 4096 give 4, and 4097 gives 8.
std::uint64_t KB(std::uint64_t n) { return (n + 4095) / 4096 * 4; }

// Without a dot the whole string is returned, so "16" stays "16".
std::string MajorOf(const std::string& version) { return version.substr(0, version.find('.')); }

// A stored name "var/lib/pg/base/" becomes "/var/lib/pg/base".
std::string TargetOfEntry(const platform::zip::Entry& e) { return WithoutTrailingSlash("/" + e.storedName); }

bool IsDescriptionEntry(const platform::zip::Entry& e) {
  return e.pathPart.empty() && EqualsIgnoreCaseAscii(e.fileName, "backup.inf");
}

bool IsArchiveOwnEntry(const platform::zip::Entry& e) {
  return e.pathPart.empty() &&
         (EqualsIgnoreCaseAscii(e.fileName, "backup.inf") || EqualsIgnoreCaseAscii(e.fileName, "pfile.ora"));
}

// The longest matching root wins. With roots "/a" and "/a/b", the path "/a/b/c" belongs to "/a/b".
// The pointer refers into roots and is valid only while that vector is unchanged.
const std::string* RootOf(const std::string& path, const std::vector<std::string>& roots) {
  const std::string* best = nullptr;
  for (const auto& r : roots)
    if (IsUnder(path, r) && (best == nullptr || r.size() > best->size())) best = &r;
  return best;
}

// Walks up parent_path until the root itself or a path outside it. For example target "/r/a/b"
// under root "/r/" adds "/r/a/b" and "/r/a".
void AddWithParents(std::set<std::string>& kept, const std::string& target, const std::string& root) {
  for (std::string p = target; IsUnder(p, root) && p != WithoutTrailingSlash(root);
       p = stdfs::path(p).parent_path().string())
    kept.insert(p);
}

bool IsTopLevelConf(const std::string& name) {
  // "x.conf" qualifies; ".conf" does not, because the name must be longer than the suffix, and
  // neither does "a/b.conf".
  return name.find('/') == std::string::npos && name.size() > 5 && name.compare(name.size() - 5, 5, ".conf") == 0;
}

void RemoveWhatTheArchiveLacks(const std::vector<std::string>& roots, const std::string& dataDirectory,
                               const std::set<std::string>& kept, const std::map<std::string, std::string>& links) {
  const std::string tblspc = WithoutTrailingSlash(dataDirectory) + "/pg_tblspc";
  for (const auto& root : roots) {
    std::error_code ec;
    auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::none, ec);
    if (ec) throw platform::fs::Error("не вдалося прочитати каталог", root, ec.value());
    for (; it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) throw platform::fs::Error("не вдалося прочитати каталог", it->path().string(), ec.value());
      const std::string path = it->path().string();
      const std::string relative = path.substr(WithoutTrailingSlash(root).size() + 1);
      // These runtime files are spared only at the top of the data directory, and only when root
      // equals dataDirectory exactly as a string.
      if (root == dataDirectory &&
          (relative == "postmaster.opts" || relative == "postmaster.pid" || relative == "postgresql.auto.conf" ||
           relative == TRestoreMarker::kFileName || relative == "global/pg_control"))
        continue;
      if (kept.count(path) != 0) continue;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) throw platform::fs::Error("не вдалося прочитати", path, errno);
      // A link directly in pg_tblspc survives only when links names it and its target matches the
      // recorded one, ignoring a trailing slash. Any other link there is removed.
      if (S_ISLNK(st.st_mode) && stdfs::path(path).parent_path().string() == tblspc) {
        auto known = links.find(it->path().filename().string());
        if (known != links.end()) {
          const std::string target = stdfs::read_symlink(it->path(), ec).string();
          if (ec) throw platform::fs::Error("не вдалося прочитати посилання", path, ec.value());
          if (WithoutTrailingSlash(target) == WithoutTrailingSlash(known->second)) continue;
        }
      }
      // Recursion is switched off first so the iterator does not step into the folder being
      // deleted.
      if (S_ISDIR(st.st_mode)) it.disable_recursion_pending();
      stdfs::remove_all(it->path(), ec);
      if (ec) throw platform::fs::Error("не вдалося видалити", path, ec.value());
    }
  }
  // A server started after a clean shutdown does not sync its files: the restored ones must be
  // on disk before it runs on them.
  for (const auto& root : roots) platform::fs::FlushFileSystem(root);
}

// Each quote becomes '\'' so the value cannot end the quoting, for example it's becomes 'it'\''s'.
std::string QuoteShell(const std::string& v) {
  std::string out = "'";
  for (char c : v) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace shared
