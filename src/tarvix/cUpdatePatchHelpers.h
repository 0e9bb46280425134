#pragma once
// File and payload utilities of the patch program. Class operations only; no state.

#include <string>

namespace tarvix {

class TUpdateUtils {
 public:
  TUpdateUtils() = delete;

  // TempRoot + "/" + NewGuidString + "/", created with its parents; keeps the trailing slash.
  // The folder itself is new (never one found in place) and owner-only (0700) from the moment
  // it exists. Failures throw platform::fs::Error.
  static std::string CreateTempFolder();
  // Braced upper-case GUID, 38 characters.
  static std::string NewGuidString();
  // Every "#13#10" (six characters) becomes CR LF.
  static std::string ConvertLineBreaks(const std::string& text);
  // Writes the program's own payload of that name to the file, replacing it. A missing payload
  // or a file that cannot be written throws platform::resources::Error.
  static void SaveResourceToFile(const std::string& resourceName, const std::string& fileName);
  // The program's own payload of that name, in memory; a missing payload throws
  // platform::resources::Error.
  static std::string LoadResource(const std::string& resourceName);
  // Deletes every file in the folder and in its immediate subfolders (deeper levels and the
  // subfolders themselves stay), then removes the folder when it is empty. Answers whether the
  // folder was removed; never throws. The file-system root is refused (answer false).
  static bool RemoveTempFolder(const std::string& folder);
  // Why a result file cannot be written at path, in the operator's words; empty when it can:
  // its folder exists and takes new files, and path is a regular file that may be written or
  // nothing yet. A folder, device, FIFO, socket or the running program is never replaced.
  static std::string OutputFileRefusal(const std::string& path);
};

}  // namespace tarvix
