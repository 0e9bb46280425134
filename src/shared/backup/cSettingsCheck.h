#pragma once
// The settings a restored cluster will start with that name a library or a file, checked while
// the server still runs: a server whose preload library or certificate is missing does not
// start (or refuses every session), and by then the files it ran on are replaced.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shared {

// One "name [=] value" line of a configuration file; name in lower case, value unquoted. The
// include directives come as settings named include, include_if_exists and include_dir.
struct TConfSetting {
  std::string name, value;
};
// The settings of a configuration file's text in their order; lines the server would not read
// are left out.
std::vector<TConfSetting> ParseConfText(const std::string& text);

// What the cluster's folders will hold once the restore is done.
class IFilesAfterRestore {
 public:
  virtual ~IFilesAfterRestore() = default;
  // The text that will be at path; nothing when no readable file will be there.
  virtual std::optional<std::string> Text(const std::string& path) const = 0;
  // Empty when a file or folder will be at path, otherwise why not (the system's reason).
  virtual std::string Missing(const std::string& path) const = 0;
  // The ".conf" files that will lie directly in folder (full paths, any order).
  virtual std::vector<std::string> ConfFilesIn(const std::string& folder) const = 0;
};

// Where the server will read its settings from.
struct TSettingsSources {
  std::string configFile;     // the configuration file it starts with
  std::string dataDirectory;  // holds postgresql.auto.conf; relative paths start here
  // Its start options (postmaster.opts without the program): "-c name=value" and "--name=value"
  // win over the files.
  std::vector<std::string> startOptions;
  // Values in force where nothing sets them (hba_file and ident_file as the server has them now).
  std::map<std::string, std::string> defaults;
};

struct TSettingsInForce {
  std::map<std::string, std::string> values;  // by name in lower case
  // The configuration file, or a file an include directive names, that will be missing: one line
  // each for the operator (directive, path, reason).
  std::vector<std::string> problems;
};

// The configuration file with its includes, then postgresql.auto.conf, then the options; the
// later value of a setting wins, as in the server.
TSettingsInForce ReadSettingsInForce(const TSettingsSources& sources, const IFilesAfterRestore& files);

// Every library or file the settings name that will not be there, one line each for the
// operator (setting, library or path, reason); empty when all are. pkglibdir is the server's
// $libdir; libraries are looked up as the server does (dynamic_library_path, with and without
// ".so"; local_preload_libraries below $libdir/plugins).
std::vector<std::string> MissingNamedBySettings(const TSettingsInForce& settings, const std::string& dataDirectory,
                                                const std::string& pkglibdir, const IFilesAfterRestore& files);

}  // namespace shared
