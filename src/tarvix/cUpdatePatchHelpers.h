#pragma once
// File and payload utilities of the patch program. Class operations only; no state.

#include <string>

namespace tarvix {

class TUpdateUtils {
 public:
  TUpdateUtils() = delete;

  // TempRoot + "/" + NewGuidString + "/", created with its parents; keeps the trailing slash.
  // Failures throw platform::fs::Error.
  static std::string CreateTempFolder();
  // Braced upper-case GUID, 38 characters.
  static std::string NewGuidString();
  // Every "#13#10" (six characters) becomes CR LF.
  static std::string ConvertLineBreaks(const std::string& text);
  // Writes the program's own payload of that name to the file, replacing it. A missing payload
  // or a file that cannot be written throws platform::resources::Error.
  static void SaveResourceToFile(const std::string& resourceName, const std::string& fileName);
  // Deletes every file in the folder and in its immediate subfolders (deeper levels and the
  // subfolders themselves stay), then removes the folder when it is empty. Answers whether the
  // folder was removed; never throws. The file-system root is refused (answer false).
  static bool RemoveTempFolder(const std::string& folder);
};

}  // namespace tarvix
