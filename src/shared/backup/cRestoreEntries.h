#pragma once
// What a restore reads from an archive's entries and the description's lines, and how it clears
// a cluster's folders down to what the archive holds.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::zip {
struct Entry;
}

namespace shared {

// Bytes rounded up to whole 4 KB blocks, in KB.
std::uint64_t KB(std::uint64_t n);
// "15.4" -> "15".
std::string MajorOf(const std::string& version);
// The full path an archive entry goes back to: "/" + its stored name, without a trailing "/".
std::string TargetOfEntry(const platform::zip::Entry& e);
// Only the archive's own description at its root: a ".inf" note in a cluster's folder is data.
bool IsDescriptionEntry(const platform::zip::Entry& e);
// backup.inf and pfile.ora travel at the archive's root and never go onto the server's disk.
bool IsArchiveOwnEntry(const platform::zip::Entry& e);
// The root among roots that holds path most closely, or nullptr.
const std::string* RootOf(const std::string& path, const std::vector<std::string>& roots);
// target and its folders up to (not including) root.
void AddWithParents(std::set<std::string>& kept, const std::string& target, const std::string& root);
// A ".conf" file directly in the data directory.
bool IsTopLevelConf(const std::string& name);

// A value in single quotes for a shell command line shown to the operator.
std::string QuoteShell(const std::string& v);

// Exactly the archive: below each root goes what kept does not hold (relation files, WAL
// segments that would otherwise be replayed over the restored state), except the server's
// runtime files, the restore's own marker and control file, and the tablespace links that links
// names with their target. Then the roots are flushed.
void RemoveWhatTheArchiveLacks(const std::vector<std::string>& roots, const std::string& dataDirectory,
                               const std::set<std::string>& kept, const std::map<std::string, std::string>& links);

}  // namespace shared
