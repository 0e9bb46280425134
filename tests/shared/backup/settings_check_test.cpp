/*
 * Tests how the settings a server would start with are read and checked for the files they name.
 * ParseConfText is held to the server's own reading of configuration text. ReadSettingsInForce
 * gathers settings from the configuration file and its includes, postgresql.auto.conf in the data
 * directory, the start options and the defaults. It reads files only through an
 * IFilesAfterRestore, here a table kept in memory. MissingNamedBySettings takes that result with
 * the data directory and the library folder. It returns one message per absent library or file, in
 * the order the cases list them.
 */
#include "shared/backup/cSettingsCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace {

using shared::TConfSetting;

// Names are lowercased and the equals sign is optional. A doubled quote, backslash escapes and
// octal escapes are decoded, and an unknown escape keeps its letter. Comments, blank lines and CR
// endings are dropped. A line with an unclosed quote yields nothing, but the line after it is
// still read. Include lines come back as ordinary name-value pairs.
TEST(ConfText, ReadsSettingsAsTheServerDoes) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::string>> settings;
  } cases[] = {
      {"a = 1 # note", {{"a", "1"}}},
      {"Shared_Preload_Libraries='x, \"y\"'", {{"shared_preload_libraries", "x, \"y\""}}},
      {"b 'it''s' #", {{"b", "it's"}}},
      {"c = 'p\\'q\\n'", {{"c", "p'q\n"}}},
      {"d = '\\101\\x'", {{"d", "Ax"}}},
      {"# e = 1\n\n  \t\nf=g\r\n", {{"f", "g"}}},
      {"h = 'not closed\ni = 2", {{"i", "2"}}},
      {"include 'port.conf'\ninclude_dir = conf.d", {{"include", "port.conf"}, {"include_dir", "conf.d"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    // Only the name and the value of each setting are compared.
    for (const TConfSetting& s : shared::ParseConfText(c.text)) got.emplace_back(s.name, s.value);
    EXPECT_EQ(got, c.settings) << c.text;
  }
}

// The files a restore leaves, as a table.
class FakeFiles : public shared::IFilesAfterRestore {
 public:
  // A path missing from the table gives nullopt, as an absent file would.
  std::optional<std::string> Text(const std::string& path) const override {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // An empty string means the path exists as a file or a folder. Otherwise the error text is the
  // one the expected messages put in parentheses.
  std::string Missing(const std::string& path) const override {
    return files.count(path) != 0 || folders.count(path) != 0 ? "" : "No such file or directory";
  }
  // Returns every .conf file directly in the folder, hidden ones included, in reverse key order.
  // The reader therefore has to sort them itself and skip the hidden ones.
  std::vector<std::string> ConfFilesIn(const std::string& folder) const override {
    std::vector<std::string> out;
    // Given in reverse, so that the reading has to put them in order.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
      if (std::filesystem::path(it->first).parent_path() == folder && it->first.ends_with(".conf"))
        out.push_back(it->first);
    return out;
  }

  std::map<std::string, std::string> files;
  std::set<std::string> folders;
};

TEST(SettingsCheck, NamesEveryMissingLibraryAndFile) {
  const std::string lib = "/lib/pg";
  // The message lists both paths tried under lib: the bare name and the name with .so.
  const std::string gone =
      "shared_preload_libraries: бібліотеки \"gone\" немає (шукали: /lib/pg/gone, /lib/pg/gone.so)";
  // Later sources win: postgresql.auto.conf overrides the configuration file, and the start
  // options override both. A start option may be given as -c name=value or as
  // --name-with-dashes=value.
  struct Case {
    const char* name;
    std::map<std::string, std::string> extra;  // files besides the configuration file
    std::string conf;
    // The start options as the server got them; -l alone turns ssl on.
    std::vector<std::string> options;
    std::vector<std::string> missing;
  } cases[] = {
      {"nothing named", {}, "work_mem = '4MB'", {}, {}},
      {"a library by its name", {}, "shared_preload_libraries = 'present'", {}, {}},
      {"with its suffix", {}, "shared_preload_libraries = 'present.so'", {}, {}},
      {"below $libdir", {}, "shared_preload_libraries = '$libdir/present'", {}, {}},
      {"a file without suffix", {}, "shared_preload_libraries = 'bare'", {}, {}},
      {"an absolute path", {}, "session_preload_libraries = '/opt/ext/other.so'", {}, {}},
      {"one of two missing", {}, "shared_preload_libraries = 'present, gone'", {}, {gone}},
      {"a quoted name keeps its comma",
       {},
       "shared_preload_libraries = '\"pre,sent\"'",
       {},
       {"shared_preload_libraries: бібліотеки \"pre,sent\" немає (шукали: /lib/pg/pre,sent, /lib/pg/pre,sent.so)"}},
      {"dynamic_library_path",
       {},
       "dynamic_library_path = '/opt/ext:$libdir'\nsession_preload_libraries = other",
       {},
       {}},
      {"not on the library path",
       {},
       "session_preload_libraries = other",
       {},
       {"session_preload_libraries: бібліотеки \"other\" немає (шукали: /lib/pg/other, /lib/pg/other.so)"}},
      {"local libraries come from plugins", {}, "local_preload_libraries = 'plug'", {}, {}},
      {"a local library outside plugins",
       {},
       "local_preload_libraries = 'present'",
       {},
       {"local_preload_libraries: бібліотеки \"present\" немає (шукали: /lib/pg/plugins/present, "
        "/lib/pg/plugins/present.so)"}},
      {"postgresql.auto.conf wins",
       {{"/data/postgresql.auto.conf", "shared_preload_libraries = 'present'"}},
       "shared_preload_libraries = 'gone'",
       {},
       {}},
      {"the start options win",
       {{"/data/postgresql.auto.conf", "shared_preload_libraries = 'present'"}},
       "",
       {"-p", "5432", "-c", "shared_preload_libraries=gone"},
       {gone}},
      {"--name=value", {}, "", {"--shared-preload-libraries=gone"}, {gone}},
      {"an included file",
       {{"/etc/pg/more.conf", "shared_preload_libraries = gone"}},
       "include 'more.conf'",
       {},
       {gone}},
      {"an included folder in name order",
       {{"/etc/pg/conf.d/b.conf", "shared_preload_libraries = present"},
        {"/etc/pg/conf.d/a.conf", "shared_preload_libraries = gone"},
        {"/etc/pg/conf.d/.c.conf", "shared_preload_libraries = gone"}},
       "include_dir 'conf.d'",
       {},
       {}},
      {"an include that will be missing",
       {},
       "include 'nofile.conf'\ninclude_if_exists '/etc/pg/maybe.conf'",
       {},
       {"include у /etc/pg/postgresql.conf: /etc/pg/nofile.conf (No such file or directory)"}},
      {"certificates while ssl is off", {}, "ssl_cert_file = 'none.crt'", {}, {}},
      {"ssl on without its default certificate",
       {},
       "ssl = on",
       {},
       {"ssl_cert_file: /data/server.crt (No such file or directory)",
        "ssl_key_file: /data/server.key (No such file or directory)"}},
      {"ssl on with its files",
       {{"/data/server.crt", "c"}, {"/data/server.key", "k"}, {"/etc/ssl/ca.pem", "a"}},
       "ssl = true\nssl_ca_file = '/etc/ssl/ca.pem'",
       {},
       {}},
      {"ssl by the start option",
       {{"/data/server.key", "k"}},
       "ssl_cert_file = 'certs/x.crt'",
       {"-l"},
       {"ssl_cert_file: /data/certs/x.crt (No such file or directory)"}},
      {"host rules and ident map",
       {},
       "hba_file = '/etc/pg/nohba.conf'\nident_file = 'ident.conf'",
       {},
       {"hba_file: /etc/pg/nohba.conf (No such file or directory)",
        "ident_file: /data/ident.conf (No such file or directory)"}},
      {"a Kerberos key file",
       {},
       "krb_server_keyfile = 'FILE:/etc/krb5.keytab'",
       {},
       {"krb_server_keyfile: /etc/krb5.keytab (No such file or directory)"}},
      {"a Kerberos key table of another kind", {}, "krb_server_keyfile = 'MEMORY:x'", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFiles files;
    // The baseline tree holds the configuration file, the default hba and ident files, and the
    // libraries present, bare (without a suffix) and plug under plugins. other exists only in
    // /opt/ext, so it is found only when dynamic_library_path or an absolute name points there.
    files.files = {{"/etc/pg/postgresql.conf", c.conf},
                   {"/etc/pg/pg_hba.conf", "local all all trust"},
                   {"/data/pg_ident.conf", ""},
                   {lib + "/present.so", ""},
                   {lib + "/bare", ""},
                   {lib + "/plugins/plug.so", ""},
                   {"/opt/ext/other.so", ""}};
    // conf.d exists only as a folder. Its files come from the table, and through ConfFilesIn they
    // are given in reverse order.
    files.folders = {"/etc/pg/conf.d"};
    // Extra files are added to the baseline or replace its entries. A second case file sets
    // shared_preload_libraries: in conf.d, b.conf read after a.conf gives present, and the hidden
    // .c.conf must not count.
    for (const auto& [path, text] : c.extra) files.files[path] = text;
    shared::TSettingsSources sources;
    sources.configFile = "/etc/pg/postgresql.conf";
    sources.dataDirectory = "/data";
    sources.startOptions = c.options;
    // The defaults give hba and ident paths when the configuration names none. Both exist in the
    // baseline, so only cases that set other paths report them. Relative paths of these settings
    // and of the ssl files resolve against /data, while relative includes resolve against the
    // configuration file's folder.
    sources.defaults = {{"hba_file", "/etc/pg/pg_hba.conf"}, {"ident_file", "/data/pg_ident.conf"}};
    const auto settings = shared::ReadSettingsInForce(sources, files);
    // lib is the folder that $libdir stands for. Libraries named in local_preload_libraries are
    // looked for only in its plugins folder.
    EXPECT_EQ(shared::MissingNamedBySettings(settings, "/data", lib, files), c.missing);
  }
}

TEST(SettingsCheck, AMissingConfigurationFileIsNamed) {
  FakeFiles files;
  shared::TSettingsSources sources;
  sources.configFile = "/etc/pg/postgresql.conf";
  sources.dataDirectory = "/data";
  // The table is empty and the sources carry no defaults. The absent configuration file is then
  // the only message.
  const auto settings = shared::ReadSettingsInForce(sources, files);
  EXPECT_EQ(shared::MissingNamedBySettings(settings, "/data", "/lib/pg", files),
            std::vector<std::string>{"config_file: /etc/pg/postgresql.conf (No such file or directory)"});
}

}  // namespace
