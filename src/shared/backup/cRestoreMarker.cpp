/*
 * Keeps a restore's marker in the data directory as key=value lines. It is written durably with
 * mode 0600 for the given owner and read back leniently. IdOf derives an archive's identity from
 * its size and its description's text, using FNV-1a so the result is stable.
 */
#include "shared/backup/cRestoreMarker.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/fs_tree.h"

namespace shared {
namespace {

// One line per value: a settings file's line ends and backslashes are escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// A backslash before n or r gives a line feed or carriage return, and before any other character
// gives that character, so "\\\\" becomes "\\". A lone backslash at the end is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

}  // namespace

std::string TRestoreMarker::PathFor(const std::string& dataDirectory) {
  return platform::fs::Join(dataDirectory, kFileName);
}

std::optional<TRestoreMarker> TRestoreMarker::Read(const std::string& dataDirectory) {
  const std::string path = PathFor(dataDirectory);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A marker that exists but cannot be opened still reads as an empty marker rather than none,
    // so a restore under way is not mistaken for no restore.
    if (platform::fs::FileExists(path)) return TRestoreMarker{};
    return std::nullopt;
  }
  TRestoreMarker m;
  std::string line;
  // Lines without '=' and unknown keys are skipped, and a repeated key keeps its last value. Mode
  // goes through atoi, so non-numeric text gives 0.
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "Archive") m.archive = value;
    else if (key == "ArchiveId") m.archiveId = value;
    else if (key == "DataDirectory") m.dataDirectory = value;
    else if (key == "Cluster") m.cluster = value;
    else if (key == "Major") m.major = value;
    else if (key == "Mode") m.mode = std::atoi(value.c_str());
    else if (key == "Settings") m.settings = Unescape(value);
  }
  return m;
}

void TRestoreMarker::Write(const platform::pg::Owner& owner) const {
  std::ostringstream text;
  text << "Archive=" << archive << "\nArchiveId=" << archiveId << "\nDataDirectory=" << dataDirectory
       << "\nCluster=" << cluster << "\nMajor=" << major << "\nMode=" << mode << "\nSettings=" << Escape(settings)
       << "\n";
  // Only Settings is escaped, so the other fields hold a single line each for Read to find.
  platform::fs::WriteDurably(PathFor(dataDirectory), text.str(), owner, 0600);
}

void TRestoreMarker::Remove(const std::string& dataDirectory) { platform::fs::RemoveDurably(PathFor(dataDirectory)); }

std::string TRestoreMarker::IdOf(std::uint64_t archiveSize, const std::string& descriptionText) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: stable across builds and machines
  for (unsigned char c : descriptionText) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::ostringstream out;
  // The size is printed in decimal and the hash in lowercase hex without leading zeros, for
  // example "1024:" followed by the hash digits.
  out << archiveSize << ":" << std::hex << hash;
  return out.str();
}

}  // namespace shared
