/*
 * Predicts the settings a restored cluster will start with and lists the libraries and files those
 * settings name that will be missing. ParseConfText turns a file's text into name and value pairs.
 * TConfReader follows include, include_if_exists and include_dir through IFilesAfterRestore, so it
 * reads the files the restore will leave rather than the ones on disk now. ReadSettingsInForce
 * layers defaults, the configuration file, postgresql.auto.conf and the start options, each later
 * value overwriting an earlier one. MissingNamedBySettings then turns library lists and file
 * settings into paths and asks the same interface whether each will exist.
 */
#include "shared/backup/cSettingsCheck.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "platform/encoding.h"
#include "platform/fs_tree.h"

namespace shared {

namespace {

namespace stdfs = std::filesystem;
using platform::encoding::LowerAscii;

// The server follows includes this deep at most.
constexpr int kMaxIncludeDepth = 10;

// Newline is not listed because ParseConfText already splits the text into lines; SplitLibraries
// tests for it separately.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Bytes from 0x80 upward are accepted, so a name may hold non-ASCII characters.
bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A quoted value from just after its opening quote: '' and backslash escapes as the server reads
// them. Nothing when the quote is not closed on the line.
std::optional<std::string> Unquote(const std::string& line, std::size_t& i) {
  // On success i is left just after the closing quote. Example: from the text it''s' the result is
  // it's.
  std::string value;
  while (i < line.size()) {
    const char c = line[i++];
    if (c == '\'') {
      if (i < line.size() && line[i] == '\'') {
        value += '\'';
        ++i;
        continue;
      }
      return value;
    }
    // A backslash that ends the line is kept literally, and the loop then ends without a closing
    // quote.
    if (c != '\\' || i >= line.size()) {
      value += c;
      continue;
    }
    const char e = line[i++];
    switch (e) {
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      default:
        // Up to three octal digits make one byte: \101 gives 1*64+0*8+1 = 65.
        if (e >= '0' && e <= '7') {
          int code = e - '0';
          for (int k = 0; k < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++k)
            code = code * 8 + (line[i++] - '0');
          value += static_cast<char>(code);
        } else {
          value += e;
        }
    }
  }
  return std::nullopt;
}

std::string Normal(const std::string& path) {
  // Resolves "." and ".." in the text alone, without reading the disk: "/a/./b/../c/" becomes
  // "/a/c".
  return platform::fs::WithoutTrailingSlash(stdfs::path(path).lexically_normal().string());
}

std::string Absolute(const std::string& path, const std::string& base) {
  // A relative path starts at base: "conf.d" with base "/data" gives "/data/conf.d".
  return Normal(!path.empty() && path.front() == '/' ? path : platform::fs::Join(base, path));
}

std::string Folder(const std::string& path) { return stdfs::path(path).parent_path().string(); }

class TConfReader {
 public:
  TConfReader(const IFilesAfterRestore& files, TSettingsInForce& out) : files_(files), out_(out) {}

  void ReadFile(const std::string& path, int depth) {
    const auto text = files_.Text(path);
    // An unreadable file adds nothing here; the callers decide whether to report it.
    if (text) ReadText(*text, Folder(path), path, depth);
  }

 private:
  void ReadText(const std::string& text, const std::string& folder, const std::string& file, int depth) {
    for (const TConfSetting& s : ParseConfText(text)) {
      if (s.name == "include" || s.name == "include_if_exists") {
        const std::string path = Absolute(s.value, folder);
        // At depth 10 further includes are dropped without a problem line. The starting file is
        // depth 0.
        if (depth >= kMaxIncludeDepth) continue;
        // A missing include_if_exists target is skipped quietly; only a missing include is
        // reported.
        if (!files_.Text(path)) {
          if (s.name == "include") Broken(s.name, file, path);
          continue;
        }
        ReadFile(path, depth + 1);
      } else if (s.name == "include_dir") {
        const std::string path = Absolute(s.value, folder);
        if (depth >= kMaxIncludeDepth) continue;
        if (!files_.Missing(path).empty()) {
          Broken(s.name, file, path);
          continue;
        }
        std::vector<std::string> names = files_.ConfFilesIn(path);
        // By name in byte order; hidden files are skipped, as the server does.
        std::sort(names.begin(), names.end());
        // rfind('.', 0) == 0 means the file name starts with a dot.
        for (const std::string& name : names)
          if (stdfs::path(name).filename().string().rfind('.', 0) != 0) ReadFile(name, depth + 1);
      } else {
        // Reading order decides: a later line, or a later included file, overwrites the earlier
        // value.
        out_.values[s.name] = s.value;
      }
    }
  }

  void Broken(const std::string& directive, const std::string& file, const std::string& path) {
    out_.problems.push_back(directive + " у " + file + ": " + path + " (" + files_.Missing(path) + ")");
  }

  const IFilesAfterRestore& files_;
  TSettingsInForce& out_;
};

// A library list as the server splits it: "," between names, a name in double quotes may hold
// them ("" is a quote), blanks around names do not count.
std::vector<std::string> SplitLibraries(const std::string& list) {
  // Example: a, "b,c" , d yields the names a, then b,c, then d. Empty names between commas are
  // dropped.
  std::vector<std::string> names;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < list.size() && (IsBlank(list[i]) || list[i] == '\n')) ++i;
  };
  skipBlanks();
  while (i < list.size()) {
    std::string name;
    if (list[i] == '"') {
      ++i;
      while (i < list.size()) {
        if (list[i] == '"') {
          // Inside quotes, a doubled "" stands for one quote and does not end the name.
          if (i + 1 < list.size() && list[i + 1] == '"') {
            name += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name += list[i++];
      }
    } else {
      while (i < list.size() && list[i] != ',') name += list[i++];
      while (!name.empty() && (IsBlank(name.back()) || name.back() == '\n')) name.pop_back();
    }
    if (!name.empty()) names.push_back(name);
    skipBlanks();
    if (i < list.size() && list[i] == ',') ++i;
    skipBlanks();
  }
  return names;
}

// "$libdir" at the start becomes the server's library folder; another macro the server refuses.
std::optional<std::string> SubstituteLibdir(const std::string& path, const std::string& pkglibdir) {
  // A path that does not start with '$' is returned unchanged.
  if (path.empty() || path.front() != '$') return path;
  const std::string macro = "$libdir";
  // "$libdirx", or any other macro, makes the path unusable, and it is dropped.
  if (path.compare(0, macro.size(), macro) != 0 || (path.size() > macro.size() && path[macro.size()] != '/'))
    return std::nullopt;
  // Without pkglibdir the macro cannot be resolved, so the candidate is dropped.
  if (pkglibdir.empty()) return std::nullopt;
  return pkglibdir + path.substr(macro.size());
}

// Where the server looks for a library: the name and the name with ".so", in each folder of
// dynamic_library_path when the name has no "/", else at the name itself.
std::vector<std::string> LibraryCandidates(std::string name, bool restricted, const std::string& libraryPath,
                                           const std::string& pkglibdir, const std::string& dataDirectory) {
  // A local_preload_libraries name without a slash is looked up only below $libdir/plugins.
  if (restricted && name.find('/') == std::string::npos) name = "$libdir/plugins/" + name;
  const bool hasSlash = name.find('/') != std::string::npos;
  std::vector<std::string> candidates;
  for (const std::string& file : {name, name + ".so"}) {
    if (hasSlash) {
      // A name with a slash is looked up at itself, resolved against the data directory.
      if (const auto path = SubstituteLibdir(file, pkglibdir)) candidates.push_back(Absolute(*path, dataDirectory));
      continue;
    }
    // Example: name x, path "$libdir", pkglibdir /lib/pg gives /lib/pg/x and /lib/pg/x.so.
    std::istringstream folders(libraryPath);
    for (std::string folder; std::getline(folders, folder, ':');) {
      const auto path = SubstituteLibdir(folder, pkglibdir);
      // The server refuses relative and empty folders.
      if (path && !path->empty() && path->front() == '/') candidates.push_back(Normal(platform::fs::Join(*path, file)));
    }
  }
  return candidates;
}

bool IsOn(const std::string& value) {
  const std::string v = LowerAscii(platform::encoding::TrimBlanks(value));
  if (v.empty()) return false;
  // Any prefix of "true" or "yes" counts as on, so "t" and "ye" do; "off" and "0" do not.
  return v == "on" || v == "1" || std::string("true").rfind(v, 0) == 0 || std::string("yes").rfind(v, 0) == 0;
}

}  // namespace

std::vector<TConfSetting> ParseConfText(const std::string& text) {
  std::vector<TConfSetting> settings;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::size_t i = 0;
    auto skipBlanks = [&] {
      while (i < line.size() && IsBlank(line[i])) ++i;
    };
    skipBlanks();
    const std::size_t start = i;
    while (i < line.size() && IsNameCharacter(line[i])) ++i;
    // Blank and comment lines have no name and yield nothing.
    if (i == start) continue;
    TConfSetting s;
    s.name = LowerAscii(line.substr(start, i - start));
    skipBlanks();
    // The '=' is optional, so "port 5433" and "port = 5433" read alike.
    if (i < line.size() && line[i] == '=') {
      ++i;
      skipBlanks();
    }
    // A name with no value, or only a comment after it, yields nothing.
    if (i >= line.size() || line[i] == '#') continue;
    if (line[i] == '\'') {
      ++i;
      auto value = Unquote(line, i);
      // A line whose quote never closes is dropped whole.
      if (!value) continue;
      s.value = std::move(*value);
    } else {
      while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') s.value += line[i++];
    }
    settings.push_back(std::move(s));
  }
  return settings;
}

TSettingsInForce ReadSettingsInForce(const TSettingsSources& sources, const IFilesAfterRestore& files) {
  TSettingsInForce out;
  // Defaults come first, so anything read later replaces them.
  out.values = sources.defaults;
  TConfReader reader(files, out);
  const std::string config = Normal(sources.configFile);
  // A missing configuration file is reported here; ReadFile then reads nothing from it.
  if (!files.Text(config)) out.problems.push_back("config_file: " + config + " (" + files.Missing(config) + ")");
  reader.ReadFile(config, 0);
  // postgresql.auto.conf is read after the configuration file so its values win. Its absence is
  // not a problem.
  reader.ReadFile(Absolute("postgresql.auto.conf", sources.dataDirectory), 0);
  const auto& options = sources.startOptions;
  // "-c name=value", "-cname=value" and "--name=value" give a pair, and "-l" turns ssl on. Any
  // other option, or a trailing "-c", leaves the pair empty, and it is skipped below.
  for (std::size_t i = 0; i < options.size(); ++i) {
    std::string pair;
    if (options[i] == "-c" && i + 1 < options.size()) {
      pair = options[++i];
    } else if (options[i].rfind("-c", 0) == 0 && options[i].size() > 2) {
      pair = options[i].substr(2);
    } else if (options[i].rfind("--", 0) == 0) {
      pair = options[i].substr(2);
    } else if (options[i] == "-l") {
      out.values["ssl"] = "on";
      continue;
    }
    const auto equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string name = LowerAscii(pair.substr(0, equals));
    // Dashes become underscores: "--shared-buffers=1GB" sets shared_buffers.
    std::replace(name.begin(), name.end(), '-', '_');
    out.values[name] = pair.substr(equals + 1);
  }
  return out;
}

std::vector<std::string> MissingNamedBySettings(const TSettingsInForce& settings, const std::string& dataDirectory,
                                                const std::string& pkglibdir, const IFilesAfterRestore& files) {
  // Missing include targets come first, followed by the missing libraries and files.
  std::vector<std::string> missing = settings.problems;
  auto value = [&](const std::string& name, const std::string& otherwise = {}) {
    auto it = settings.values.find(name);
    return it == settings.values.end() ? otherwise : it->second;
  };

  // When dynamic_library_path is unset, the libraries are looked up in $libdir.
  const std::string libraryPath = value("dynamic_library_path", "$libdir");
  for (const auto& [setting, restricted] : {std::pair<const char*, bool>{"shared_preload_libraries", false},
                                            {"session_preload_libraries", false},
                                            {"local_preload_libraries", true}}) {
    for (const std::string& library : SplitLibraries(value(setting))) {
      const auto candidates = LibraryCandidates(library, restricted, libraryPath, pkglibdir, dataDirectory);
      // Without the server's library folder a name below it cannot be judged: the caller says so.
      if (candidates.empty()) continue;
      // A library counts as present when any one of its candidate paths will exist.
      if (std::any_of(candidates.begin(), candidates.end(),
                      [&](const std::string& c) { return files.Missing(c).empty(); }))
        continue;
      std::string looked;
      for (const auto& c : candidates) looked += (looked.empty() ? "" : ", ") + c;
      missing.push_back(std::string(setting) + ": бібліотеки \"" + library + "\" немає (шукали: " + looked + ")");
    }
  }

  struct File {
    const char* setting;
    const char* otherwise;
  };
  // These settings have no fallback, so they are checked only when a default or a file sets them.
  std::vector<File> named{{"hba_file", ""}, {"ident_file", ""}, {"krb_server_keyfile", ""}};
  // The SSL files are checked only when ssl is on; the certificate and key default to server.crt
  // and server.key in the data directory.
  if (IsOn(value("ssl")))
    named.insert(named.end(), {{"ssl_cert_file", "server.crt"},
                               {"ssl_key_file", "server.key"},
                               {"ssl_ca_file", ""},
                               {"ssl_crl_file", ""},
                               {"ssl_crl_dir", ""},
                               {"ssl_dh_params_file", ""}});
  for (const File& f : named) {
    std::string file = platform::encoding::TrimBlanks(value(f.setting, f.otherwise));
    if (std::string(f.setting) == "krb_server_keyfile") {
      // A key table of another kind than a file is Kerberos' own business.
      if (file.rfind("FILE:", 0) == 0)
        file = file.substr(5);
      else if (file.find(':') != std::string::npos)
        continue;
    }
    if (file.empty()) continue;
    // A relative file path is resolved against the data directory.
    const std::string path = Absolute(file, dataDirectory);
    const std::string why = files.Missing(path);
    if (!why.empty()) missing.push_back(std::string(f.setting) + ": " + path + " (" + why + ")");
  }
  return missing;
}

}  // namespace shared
