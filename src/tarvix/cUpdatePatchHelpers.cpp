#include "tarvix/cUpdatePatchHelpers.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/filesystem.h"
#include "platform/guid.h"
#include "platform/resources.h"

namespace tarvix {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Removes the files (not the folders) directly inside folder; a folder that cannot be listed
// is left alone.
void RemoveFilesIn(const std::string& folder, bool descendOneLevel) {
  std::vector<platform::fs::FolderEntry> entries;
  try {
    entries = platform::fs::ListFolder(folder);
  } catch (const platform::fs::Error&) {
    return;
  }
  for (const auto& entry : entries) {
    const std::string path = JoinPath(folder, entry.name);
    if (!entry.isFolder) {
      platform::fs::RemoveFile(path);
    } else if (descendOneLevel) {
      RemoveFilesIn(path, false);
    }
  }
}

}  // namespace

std::string TUpdateUtils::CreateTempFolder() {
  const std::string folder = platform::fs::TempRoot() + "/" + NewGuidString() + "/";
  platform::fs::CreateFolder(folder);
  // The patch parameters (with the passwords) pass through this folder: owner only.
  std::error_code ec;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
  if (ec) throw platform::fs::Error("cannot restrict folder", folder, ec.value());
  return folder;
}

std::string TUpdateUtils::NewGuidString() { return platform::guid::NewGuid(); }

std::string TUpdateUtils::ConvertLineBreaks(const std::string& text) {
  static const std::string kMarker = "#13#10";
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t found; (found = text.find(kMarker, pos)) != std::string::npos; pos = found + kMarker.size()) {
    result.append(text, pos, found - pos);
    result += "\r\n";
  }
  result.append(text, pos, std::string::npos);
  return result;
}

void TUpdateUtils::SaveResourceToFile(const std::string& resourceName, const std::string& fileName) {
  platform::resources::SaveOwnToFile(resourceName, fileName);
}

bool TUpdateUtils::RemoveTempFolder(const std::string& folder) {
  // Never sweep the root folder, whatever a caller hands in.
  std::error_code ec;
  const auto resolved = std::filesystem::weakly_canonical(folder, ec);
  if (folder.empty() || ec || resolved == resolved.root_path()) return false;
  RemoveFilesIn(folder, true);
  return platform::fs::RemoveFolder(folder);
}

}  // namespace tarvix
