/*
 * Stateless file helpers for a patch run: creating and later sweeping a per-run temporary folder,
 * writing or loading the program's embedded payloads, turning "#13#10" markers into CR LF, and
 * checking a result-file path before anything is written there. CreateTempFolder and
 * RemoveTempFolder form a pair: the first points the debug log at the new folder, and the second
 * points it away again before deleting files. SaveResourceToFile goes through LoadResource, so a
 * missing payload raises the same error either way.
 */
#include "tarvix/cUpdatePatchHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/filesystem.h"
#include "platform/guid.h"
#include "platform/resources.h"
#include "shared/uDebugLog.h"

namespace tarvix {

namespace {

// A separator is added only when the folder lacks one: ("/tmp/x/", "a") and ("/tmp/x", "a") both
// give "/tmp/x/a"; an empty folder gives the bare name.
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Removes the files (not the folders) directly inside folder; a folder that cannot be listed
// is left alone.
void RemoveFilesIn(const std::string& folder, bool descendOneLevel) {
  // A listing error ends the sweep of this folder quietly, so nothing in it is touched.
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
      // Passing false stops the recursion after one level: files two levels down and every
      // subfolder stay in place.
      RemoveFilesIn(path, false);
    }
  }
}

}  // namespace

std::string TUpdateUtils::CreateTempFolder() {
  const std::string root = platform::fs::TempRoot();
  // The operator sets TMPDIR; the message names it along with the system's reason.
  const auto refuse = [&root](const std::string& path, int error) {
    return std::runtime_error("Не вдалося створити тимчасовий каталог " + path + ": " + std::strerror(error) +
                              ". Каталог для тимчасових файлів (" + root +
                              ") задає змінна середовища TMPDIR; вкажіть каталог, у який можна писати.");
  };
  // The root is made first, and its failure is reported with the path and errno that the platform
  // error carries; every failure here throws the std::runtime_error built by refuse.
  try {
    platform::fs::CreateFolder(root);
  } catch (const platform::fs::Error& e) {
    throw refuse(e.path(), e.errorNumber());
  }
  // A fresh GUID makes each run's folder unique, and the trailing slash lets callers append file
  // names directly, as the verifier binding does with its library name.
  const std::string folder = root + "/" + NewGuidString() + "/";
  // The archive, the verification library and the error list live here: owner only from the
  // start. A umask can only narrow 0700; a folder found in place is not ours (EEXIST).
  if (::mkdir(folder.c_str(), 0700) != 0) throw refuse(folder, errno);
  struct stat st;
  // This repairs any mode other than 0700; with a umask of 0277 the folder comes out 0500 and is
  // set back to 0700.
  if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    // errno is saved before rmdir, which could overwrite it, and the new folder is removed so a
    // failed call leaves nothing behind.
    const int error = errno;
    ::rmdir(folder.c_str());
    throw refuse(folder, error);
  }
  // The trace of the run's groups goes with the run, not into the shared folder.
  shared::SetDebugLogFolder(folder);
  return folder;
}

std::string TUpdateUtils::NewGuidString() { return platform::guid::NewGuid(); }

std::string TUpdateUtils::ConvertLineBreaks(const std::string& text) {
  static const std::string kMarker = "#13#10";
  std::string result;
  result.reserve(text.size());
  std::size_t pos = 0;
  // The search resumes after each marker: "a#13#10b" gives "a\r\nb", "#13#10#13#10" gives two CR
  // LF pairs, and text with no marker is copied unchanged.
  for (std::size_t found; (found = text.find(kMarker, pos)) != std::string::npos; pos = found + kMarker.size()) {
    result.append(text, pos, found - pos);
    result += "\r\n";
  }
  result.append(text, pos, std::string::npos);
  return result;
}

void TUpdateUtils::SaveResourceToFile(const std::string& resourceName, const std::string& fileName) {
  // LoadResource runs first, so a missing payload throws before the file is touched.
  platform::fs::WriteFile(fileName, LoadResource(resourceName), false);
}

std::string TUpdateUtils::OutputFileRefusal(const std::string& path) {
  using platform::fs::TargetKind;
  // An empty path or one ending in '/' is taken as a folder and refused before the file system is
  // consulted.
  if (path.empty() || path.back() == '/') return "за цим шляхом каталог, а не файл";
  // A missing target or a regular file falls through to the folder checks; every other kind is
  // refused with its own message.
  switch (platform::fs::KindOfTarget(path)) {
    case TargetKind::Missing:
    case TargetKind::RegularFile:
      break;
    case TargetKind::Folder:
      return "за цим шляхом каталог, а не файл";
    case TargetKind::Device:
      return "за цим шляхом пристрій, а не звичайний файл";
    case TargetKind::Fifo:
      return "за цим шляхом канал (FIFO), а не звичайний файл";
    case TargetKind::Socket:
      return "за цим шляхом сокет, а не звичайний файл";
    case TargetKind::RunningProgram:
      return "це файл самої програми оновлення";
    case TargetKind::Other:
      return "за цим шляхом не звичайний файл";
  }
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare name such as "out.sql" has no parent part, so the current folder is checked.
  if (folder.empty()) folder = ".";
  if (!platform::fs::FolderExists(folder)) return "каталог " + folder + " не існує";
  if (!platform::fs::CanCreateIn(folder)) return "немає права запису в каталог " + folder;
  // The write test applies only to an existing file; for a missing one the folder's create right
  // already decided.
  if (platform::fs::FileExists(path) && ::access(path.c_str(), W_OK) != 0) return "файл захищений від запису";
  return {};
}

std::string TUpdateUtils::LoadResource(const std::string& resourceName) {
  auto data = platform::resources::LoadOwn(resourceName);
  if (!data)
    throw platform::resources::Error("Файл програми оновлення пошкоджено або неповний: у ньому немає частини \"" +
                                     resourceName + "\". Отримайте програму оновлення ще раз.");
  return std::move(*data);
}

bool TUpdateUtils::RemoveTempFolder(const std::string& folder) {
  // Never sweep the root folder, whatever a caller hands in.
  std::error_code ec;
  // weakly_canonical resolves "." and ".." and links in the existing part, so "/tmp/.." is
  // recognised as the root; a resolution error also refuses.
  const auto resolved = std::filesystem::weakly_canonical(folder, ec);
  if (folder.empty() || ec || resolved == resolved.root_path()) return false;
  // When the default log path starts with this folder's text, logging is redirected first, so it
  // no longer targets a folder about to be deleted.
  if (shared::DefaultDebugLogPath().rfind(folder, 0) == 0) shared::SetDebugLogFolder({});
  RemoveFilesIn(folder, true);
  // The answer is whatever RemoveFolder reports.
  return platform::fs::RemoveFolder(folder);
}

}  // namespace tarvix
