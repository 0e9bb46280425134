/*
 * Builds a patch package from a source folder and stamps it into a program. CollectPackage
 * requires exactly one .ini settings file at the root and version directories beside it. It sorts
 * the directories by version, checks their order against the settings file's UPD_PROGRAM_VERSION,
 * and lists every file with its archive name before checking each entry. BuildArchive zips those
 * entries under a password derived from the package password into a temporary file, lets
 * CheckBuiltPackage read it back, and only then renames it over the target. BuildProgram reads the
 * parameters file, builds the archive beside the output, and stamps the base program with the
 * archive, the enciphered parameters and an optional verifier library.
 */
#include "tarvix-pack/cPackBuilder.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/elf_image.h"
#include "platform/filesystem.h"
#include "platform/resources.h"
#include "platform/xml_document.h"
#include "platform/zip_archive.h"
#include "tarvix/cIniSectionContainer.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cReportLoading.h"

namespace fs = std::filesystem;

namespace tarvixpack {
namespace {

// Every read failure becomes a PackError naming the path.
std::string ReadAll(const std::string& path) {
  try {
    return platform::fs::ReadFile(path);
  } catch (const std::exception& e) {
    throw PackError(std::string("cannot read ") + path + ": " + e.what());
  }
}

// The extension is upper-cased, so ".ini" and ".INI" both count.
bool IsSettingsFile(const fs::path& p) { return tarvix::UpperText(p.extension().string()) == ".INI"; }

// The patch program's texts end their lines with CR LF; the builder says everything on one line.
std::string OneLine(const std::string& text) {
  // CR LF collapses into a single space, and a run of breaks never doubles it: "a\r\nb\r\n" gives
  // "a b".
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// What the patch program would refuse is refused here, in the program's own words.
PackError Refused(const std::string& reason) {
  return PackError("the patch program would refuse this package: " + OneLine(reason));
}

// A name the program refuses, and the content of blob files and report bundles that their
// executors would only find wanting half-way through a run.
void CheckEntry(const TPackEntry& entry) {
  try {
    tarvix::CheckEntryName(entry.entryName);
  } catch (const std::exception& e) {
    throw Refused(e.what());
  }
  // The extension is upper-cased, so ".bfb" is checked like ".BFB". Other extensions have no
  // content check.
  const std::string extension = tarvix::UpperText(fs::path(entry.entryName).extension().string());
  std::vector<std::string> problems;
  if (extension == ".BFB") {
    problems = tarvix::BlobFileProblems(ReadAll(entry.sourcePath));
  } else if (extension == ".RBZ") {
    problems = tarvix::ReportBundleProblems(ReadAll(entry.sourcePath));
  } else if (extension == ".DLL") {
    if (std::string problem = platform::elf::SharedObjectProblem(ReadAll(entry.sourcePath)); !problem.empty())
      problems.push_back("бібліотеку пошкоджено, її не буде завантажено: " + problem);
  }
  // Only the first problem is quoted, followed by a count of the rest: three problems show the
  // first and "(і ще 2)".
  if (!problems.empty())
    throw PackError("\"" + tarvix::PrintableName(entry.entryName) + "\": " + OneLine(problems.front()) +
                    (problems.size() > 1 ? " (і ще " + std::to_string(problems.size() - 1) + ")" : ""));
}

// A version directory name must carry a version that the patch program can compare and record.
void CheckVersionDirectory(const std::string& name) {
  try {
    tarvix::CheckedVersionOfDirectory(name);
  } catch (const std::exception&) {
    // The reason from the version check is dropped in favour of a message that states the expected
    // form.
    throw PackError("\"" + name +
                    "\" is not a version directory (expected a name ending in four numbers up to 2147483647, "
                    "such as UPD2.0.1.4)");
  }
}

// UPD_PROGRAM_VERSION of the settings file, empty when it gives none (or is no XML document,
// which the patch program itself refuses).
std::string UpdProgramVersion(const fs::path& settingsFile) {
  platform::xml::Document document;
  try {
    document.LoadFromText(ReadAll(settingsFile.string()));
    // A read failure is a PackError from ReadAll and is passed on. Only an XML error gives an
    // empty result, which means no upper limit.
    return document.ValueByPath("UPD_PROGRAM_VERSION");
  } catch (const platform::xml::Error&) {
    return {};
  }
}

// The directories run in this order and each records its version: equal versions would record
// one version twice, and none may lead past the version that the settings file announces.
void CheckVersionOrder(const std::vector<fs::path>& sortedDirs, const std::string& updProgramVersion) {
  // Expects the list already sorted by version, so equal versions can only be neighbours and
  // comparing each with the previous one finds every pair.
  for (std::size_t i = 0; i < sortedDirs.size(); ++i) {
    const std::string name = sortedDirs[i].filename().string();
    const std::string version = tarvix::VersionOfDirectory(name);
    if (i > 0) {
      const std::string previous = sortedDirs[i - 1].filename().string();
      if (tarvix::CompareVersions(tarvix::VersionOfDirectory(previous), version) == 0)
        throw PackError("\"" + previous + "\" and \"" + name + "\" carry the same version");
    }
    if (updProgramVersion.empty()) continue;
    int above = 0;
    try {
      // A version equal to UPD_PROGRAM_VERSION passes. Only one above it is refused.
      above = tarvix::CompareVersions(version, updProgramVersion);
    } catch (const std::exception&) {
      throw PackError("UPD_PROGRAM_VERSION \"" + updProgramVersion + "\" of the settings file is not a version");
    }
    if (above > 0)
      throw PackError("\"" + name + "\" is above UPD_PROGRAM_VERSION " + updProgramVersion + " of the settings file");
  }
}

std::vector<fs::path> FilesBelow(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory()) continue;
    // Anything other than a directory or a regular file, such as a socket or a device, stops the
    // build.
    if (!e.is_regular_file()) throw PackError("\"" + e.path().string() + "\" is not a regular file");
    files.push_back(fs::relative(e.path(), dir));
  }
  // Sorting by the generic string gives the same order on every platform.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });
  return files;
}

}  // namespace

std::vector<TPackEntry> CollectPackage(const std::string& sourceDir) {
  const fs::path root(sourceDir);
  if (!fs::is_directory(root)) throw PackError("source folder \"" + sourceDir + "\" does not exist");

  std::vector<fs::path> settings, versionDirs;
  // Directory order is unspecified, but a second .ini finds settings already filled and is refused
  // like any other stray root file.
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory()) {
      CheckVersionDirectory(name);
      versionDirs.push_back(e.path());
    } else if (IsSettingsFile(e.path()) && settings.empty()) {
      settings.push_back(e.path());
    } else {
      throw PackError("\"" + name + "\" may not lie at the root of the source folder: only the settings file does");
    }
  }
  if (settings.empty()) throw PackError("the source folder has no settings file (*.ini) at its root");

  // Equal versions fall back to comparing names, so the order stays deterministic even though
  // CheckVersionOrder then refuses them.
  std::sort(versionDirs.begin(), versionDirs.end(), [](const fs::path& a, const fs::path& b) {
    const int c = tarvix::CompareVersions(tarvix::VersionOfDirectory(a.filename().string()),
                                          tarvix::VersionOfDirectory(b.filename().string()));
    return c != 0 ? c < 0 : a.filename().string() < b.filename().string();
  });

  CheckVersionOrder(versionDirs, UpdProgramVersion(settings.front()));

  // The settings file comes first under its bare name, then each directory's files in version
  // order, named "DIR/relative/path" with forward slashes.
  std::vector<TPackEntry> entries{{settings.front().string(), settings.front().filename().string()}};
  for (const auto& dir : versionDirs)
    for (const auto& rel : FilesBelow(dir))
      entries.push_back({(dir / rel).string(), dir.filename().string() + "/" + rel.generic_string()});
  // Entries are checked only after the whole folder has been walked, so layout errors are reported
  // before content errors.
  for (const auto& entry : entries) CheckEntry(entry);
  return entries;
}

void BuildArchive(const std::string& sourceDir, const std::string& packagePassword, const std::string& archive) {
  // An empty password is refused before the source folder is read.
  if (packagePassword.empty()) throw PackError("the package password is empty");
  const auto entries = CollectPackage(sourceDir);
  std::string password;
  try {
    password = tarvix::DeriveArchivePassword(packagePassword);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
  // Written beside the target and checked as the patch program will read it before it takes
  // the target's place.
  const std::string written = archive + ".check.tmp";
  // Deletes the temporary file on every way out of the function. After a successful rename nothing
  // is left under that name, and the error_code form keeps the destructor from throwing.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } removeWritten{written};
  try {
    platform::zip::Writer writer(written);
    writer.SetPassword(password);
    for (const auto& e : entries) writer.AddFile(e.sourcePath, e.entryName);
    writer.Commit();
  } catch (const platform::zip::Error& e) {
    throw PackError(std::string("cannot write the archive: ") + e.what());
  }
  try {
    // The check is given the package password, not the derived one, just as the patch program
    // receives it.
    tarvix::CheckBuiltPackage(written, packagePassword);
  } catch (const std::exception& e) {
    throw Refused(e.what());
  }
  std::error_code ec;
  // The target is replaced only after the check has passed, so a refused package never overwrites
  // an earlier archive.
  fs::rename(written, archive, ec);
  if (ec) throw PackError("cannot write " + archive + ": " + ec.message());
}

void BuildProgram(const TProgramOptions& options) {
  if (!fs::is_regular_file(options.paramsFile))
    throw PackError("parameters file \"" + options.paramsFile + "\" does not exist");
  tarvix::TPatchExecutorParams params;
  // Parameters are read from the [Form] section, and the package password must be present there.
  params.LoadFromFile(options.paramsFile, "Form");
  if (params.PackagePassword().empty())
    throw PackError("the parameters file gives no PackagePassword in its [Form] section");

  // Without an explicit base, the "tarvix" program in this tool's own folder is used.
  const std::string base = options.base.empty() ? platform::fs::ProgramFolder() + "/tarvix" : options.base;
  if (!fs::is_regular_file(base)) throw PackError("base program \"" + base + "\" does not exist");
  if (!options.verifier.empty() && !fs::is_regular_file(options.verifier))
    throw PackError("verifier library \"" + options.verifier + "\" does not exist");

  // The archive is built beside the output and removed again; the program file itself is
  // written in one step by Stamp.
  const std::string archive = options.output + ".patch.tmp";
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } removeArchive{archive};
  // The guard removes the temporary archive when BuildProgram returns, which happens after ReadAll
  // below has copied it into the payloads.
  BuildArchive(options.sourceDir, params.PackagePassword(), archive);

  std::map<std::string, std::string> payloads{
      {"Patch", ReadAll(archive)},
      {"PatchParams", tarvix::EncipherPatchParams(ReadAll(options.paramsFile))},
  };
  // The PatchVerifier payload is added only when a verifier library was given, and it is stamped
  // as it is.
  if (!options.verifier.empty()) payloads["PatchVerifier"] = ReadAll(options.verifier);
  try {
    platform::resources::Stamp(base, payloads, options.output);
  } catch (const std::exception& e) {
    throw PackError(e.what());
  }
}

}  // namespace tarvixpack
