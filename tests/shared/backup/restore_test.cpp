#include "shared/backup/cDBRestore.h"
#include "shared/backup/cDBRestoreImp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "platform/filesystem.h"
#include "platform/pg_cluster.h"
#include "platform/zip_archive.h"
#include "shared/backup/backup_test_support.h"
#include "shared/backup/cDBBackup.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace stdfs = std::filesystem;
using testsupport::PrivateClusterTest;
using testsupport::RecordingParams;
using testsupport::RecordingProgress;
using testsupport::Records;

// Every file and folder below root, as absolute paths; symbolic links are listed, not followed.
std::set<std::string> Listing(const std::string& root, const std::set<std::string>& skipFolders = {}) {
  std::set<std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().string().substr(root.size() + 1);
    if (skipFolders.count(relative) != 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_directory() || it->is_symlink()) out.insert(it->path().string());
  }
  return out;
}

std::string Flip(const std::string& file) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(0, std::ios::end);
  const auto size = static_cast<long>(f.tellg());
  // The first part of the archive is the first entry's data, not a header.
  f.seekg(size / 4);
  char c = 0;
  f.read(&c, 1);
  f.seekp(size / 4);
  c = static_cast<char>(c ^ 0x5A);
  f.write(&c, 1);
  return file;
}

class RestoreCycle : public PrivateClusterTest {
 protected:
  std::shared_ptr<shared::IManageBaseConnect> Connect() {
    return shared::TManageBaseConnect::Create(&Cluster().MainSession());
  }

  void Backup(const std::string& file) {
    RecordingParams params;
    shared::TcDBBackup backup(nullptr, Connect(), &params, nullptr);
    ASSERT_TRUE(backup.IsPrepare(file, "")) << params.AllErrors();
    ASSERT_TRUE(backup.IsExecute()) << params.AllErrors();
  }
};

TEST_F(RestoreCycle, PutsBackExactlyTheArchiveAfterTheDatabaseChanged) {
  auto& main = Cluster().MainSession();
  const std::string ts = testsupport::kPrivateTablespace;
  for (const std::string& sql : std::vector<std::string>{
           "CREATE TABLE kept (id int primary key, note text)",
           "INSERT INTO kept SELECT g, md5(g::text) FROM generate_series(1, 2000) g",
           "CREATE TABLE in_ts (id int, payload text) TABLESPACE " + ts,
           "INSERT INTO in_ts SELECT g, repeat('x', 200) FROM generate_series(1, 500) g",
           "CREATE TABLE dropped_later (id int)",
           "INSERT INTO dropped_later VALUES (1), (2)",
       })
    main.ExecuteOutsideTransaction(sql);
  const auto before = Cluster().TableChecksums();
  const std::string identifier = Cluster().SystemIdentifier();
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/UpdateBackup.bkp";
  Backup(file);
  const std::set<std::string> tablespaceBefore = Listing(Cluster().TablespaceFolder());

  // What an update would do: rows, a new relation in the tablespace, a dropped table, a new
  // database, and WAL written past the backup.
  for (const std::string& sql : std::vector<std::string>{
           "INSERT INTO kept SELECT g, 'new' FROM generate_series(2001, 3000) g",
           "DELETE FROM kept WHERE id < 100",
           "CREATE TABLE made_later (id int) TABLESPACE " + ts,
           "INSERT INTO made_later SELECT generate_series(1, 1000)",
           "DROP TABLE dropped_later",
       })
    main.ExecuteOutsideTransaction(sql);
  Cluster().SuperuserExecute("CREATE DATABASE made_later_db");
  Cluster().SuperuserExecute("SELECT pg_switch_wal()");
  Cluster().SuperuserExecute("CHECKPOINT");
  ASSERT_NE(Cluster().TableChecksums(), before);

  RecordingParams params;
  RecordingProgress progress;
  shared::TcDBRestore restore(&progress, Connect(), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(file)) << params.AllErrors();
  EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kInPlace);
  ASSERT_TRUE(restore.IsExecute()) << params.AllErrors();

  EXPECT_TRUE(Cluster().AcceptsConnections());
  EXPECT_TRUE(main.IsConnected()) << "the main session is logged on again";
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_EQ(Cluster().SystemIdentifier(), identifier);
  auto su = Cluster().OpenSuperuser();
  platform::db::Query q(*su, "SELECT count(*) FROM pg_database WHERE datname = 'made_later_db'");
  q.Execute();
  EXPECT_EQ(q.Field(0, 0).AsString(), "0");

  // The relation folders hold exactly what the archive holds.
  platform::zip::Reader archive;
  archive.OpenFile(file);
  std::set<std::string> archived;
  for (const auto& e : archive.Entries()) {
    std::string path = "/" + e.storedName;
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    archived.insert(path);
  }
  const std::string data = Cluster().DataDirectory();
  for (const std::string sub : {"base", "global"}) {
    std::set<std::string> now = Listing(data + "/" + sub);
    std::set<std::string> expected;
    for (const auto& p : archived)
      if (p.rfind(data + "/" + sub + "/", 0) == 0) expected.insert(p);
    // Relation caches the server rebuilds after its start.
    for (auto it = now.begin(); it != now.end();)
      it = it->find("pg_internal.init") != std::string::npos ? now.erase(it) : std::next(it);
    std::vector<std::string> extra, missing;
    std::set_difference(now.begin(), now.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    std::set_difference(expected.begin(), expected.end(), now.begin(), now.end(), std::back_inserter(missing));
    EXPECT_EQ(extra, std::vector<std::string>{}) << sub << ": files the archive does not hold";
    EXPECT_EQ(missing, std::vector<std::string>{}) << sub << ": archived files not restored";
  }
  EXPECT_EQ(Listing(Cluster().TablespaceFolder()), tablespaceBefore);
  EXPECT_EQ(progress.finished, 1);
  ASSERT_FALSE(progress.totals.empty());
  EXPECT_EQ(progress.totals.back(), 95);
}

// The same cluster had the tablespace: in place, it comes back at its location when that is free.
TEST_F(RestoreCycle, ATablespaceDroppedSinceTheBackupIsMadeAgain) {
  const std::string location = Cluster().Folder() + "/dropped_ts";
  stdfs::create_directory(location);
  const auto owner = platform::pg::OwnerOf(Cluster().DataDirectory());
  ASSERT_EQ(::chown(location.c_str(), owner.uid, owner.gid), 0);
  Cluster().SuperuserExecute("CREATE TABLESPACE tvx_dropped LOCATION '" + location + "'");
  Cluster().SuperuserExecute("GRANT CREATE ON TABLESPACE tvx_dropped TO " + Cluster().OwnerRole());
  auto& main = Cluster().MainSession();
  main.ExecuteOutsideTransaction("CREATE TABLE in_dropped (id int) TABLESPACE tvx_dropped");
  main.ExecuteOutsideTransaction("INSERT INTO in_dropped SELECT generate_series(1, 300)");
  const auto before = Cluster().TableChecksums();
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/UpdateBackup.bkp";
  Backup(file);
  main.ExecuteOutsideTransaction("DROP TABLE in_dropped");
  Cluster().SuperuserExecute("DROP TABLESPACE tvx_dropped");
  stdfs::remove_all(location);

  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(file)) << params.AllErrors();
  EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kInPlace);
  ASSERT_TRUE(restore.IsExecute()) << params.AllErrors();
  EXPECT_EQ(Cluster().TableChecksums(), before);
  EXPECT_TRUE(stdfs::is_directory(location));

  // Cleaned up for the next tests, which know one tablespace only.
  main.ExecuteOutsideTransaction("DROP TABLE in_dropped");
  Cluster().SuperuserExecute("DROP TABLESPACE tvx_dropped");
}

// The archived settings would name a library or a file that is missing here: the restore is
// refused while the server runs, whatever the archive holds otherwise.
TEST_F(RestoreCycle, SettingsNamingWhatIsMissingAreRefusedBeforeTheStop) {
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/UpdateBackup.bkp";
  Backup(file);
  Cluster().MainSession().ExecuteOutsideTransaction("CREATE TABLE made_after_backup AS SELECT 1 AS n");
  const auto changed = Cluster().TableChecksums();
  const std::string data = Cluster().DataDirectory();
  const std::string autoConf = data.substr(1) + "/postgresql.auto.conf";
  platform::zip::Reader archive;
  archive.OpenFile(file);
  const std::string archived = archive.ReadEntry(autoConf);
  struct Case {
    const char* name;
    std::string settings, message;
  } cases[] = {
      {"shared library", "shared_preload_libraries = 'tvx_no_such_library'",
       "shared_preload_libraries: бібліотеки \"tvx_no_such_library\" немає"},
      {"session library", "session_preload_libraries = 'pg_stat_statements, tvx_gone'",
       "session_preload_libraries: бібліотеки \"tvx_gone\" немає"},
      {"certificate", "ssl = on\nssl_cert_file = 'tvx_missing.crt'", "ssl_cert_file: " + data + "/tvx_missing.crt ("},
      // There now, but the restore removes what the archive does not hold.
      {"certificate made since", "ssl = on\nssl_cert_file = 'tvx_since.crt'\nssl_key_file = 'tvx_since.crt'",
       "ssl_cert_file: " + data + "/tvx_since.crt (у резервній копії його немає"},
  };
  dir.write("since.crt", "certificate");
  platform::fs::CopyFile(dir.str() + "/since.crt", data + "/tvx_since.crt", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy =
        testsupport::WithEntry(file, dir.str() + "/" + c.name + ".bkp", autoConf, archived + c.settings + "\n");
    RecordingParams params;
    shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
    EXPECT_FALSE(restore.IsPrepare(copy));
    ASSERT_EQ(params.errors.size(), 1u) << params.AllErrors();
    EXPECT_NE(params.errors[0].find(c.message), std::string::npos) << params.errors[0];
    EXPECT_NE(params.errors[0].find("Відновлення не виконувалось"), std::string::npos) << params.errors[0];
    EXPECT_EQ(Cluster().PgCtl("status"), 0) << "the server runs";
    EXPECT_EQ(Cluster().TableChecksums(), changed);
  }
  platform::fs::RemoveFile(data + "/tvx_since.crt");
  Cluster().MainSession().ExecuteOutsideTransaction("DROP TABLE made_after_backup");
}

TEST_F(RestoreCycle, APreloadLibraryThatIsHereIsRestored) {
  testsupport::TempDir dir;
  const std::string file = dir.str() + "/UpdateBackup.bkp";
  Backup(file);
  const auto before = Cluster().TableChecksums();
  const std::string autoConf = Cluster().DataDirectory().substr(1) + "/postgresql.auto.conf";
  platform::zip::Reader archive;
  archive.OpenFile(file);
  const std::string copy =
      testsupport::WithEntry(file, dir.str() + "/preload.bkp", autoConf,
                             archive.ReadEntry(autoConf) + "shared_preload_libraries = 'pg_stat_statements'\n");
  Cluster().MainSession().ExecuteOutsideTransaction("CREATE TABLE made_after_backup AS SELECT 1 AS n");

  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(copy)) << params.AllErrors();
  ASSERT_TRUE(restore.IsExecute()) << params.AllErrors();
  EXPECT_EQ(Cluster().TableChecksums(), before);
  {
    auto su = Cluster().OpenSuperuser();
    platform::db::Query q(*su, "SELECT current_setting('shared_preload_libraries')");
    q.Execute();
    EXPECT_EQ(q.Field(0, 0).AsString(), "pg_stat_statements");
  }
  // The next tests expect the cluster's own settings.
  Cluster().SuperuserExecute("ALTER SYSTEM RESET shared_preload_libraries");
  ASSERT_EQ(Cluster().PgCtl("stop"), 0);
  ASSERT_EQ(Cluster().PgCtl("start"), 0);
}

// Refusals decided before the server is stopped: each shows its reason and touches nothing.
class RestoreRefusal : public RestoreCycle {
 protected:
  // An archive that would go back in place: the current cluster's description values, one line
  // naming a marker file inside the data directory, and the given changes.
  std::string Craft(const std::string& name, const std::map<std::string, std::string>& info,
                    const std::vector<std::pair<std::string, std::string>>& extraEntries, bool secondInf = false,
                    const std::string& extraInf = "") {
    auto su = Cluster().OpenSuperuser();
    platform::db::Query q(*su,
                          "SELECT current_setting('server_version'), current_setting('data_directory'),"
                          " current_setting('cluster_name')");
    q.Execute();
    const std::string data = q.Field(0, 1).AsString();
    std::string sid = q.Field(0, 2).AsString();
    if (sid.empty()) sid = stdfs::path(data).filename().string();
    std::map<std::string, std::string> values = {{"OraVersion", q.Field(0, 0).AsString()},
                                                 {"OracleHome", data},
                                                 {"OracleSID", sid},
                                                 {"IsOraXE", "-1"},
                                                 {"Size(MByte)", "1"},
                                                 {"Drive", "/"},
                                                 {"Localhost", "host"}};
    for (const auto& [k, v] : info) values[k] = v;
    std::string inf = "[BackUpInfo]\r\n";
    for (const auto& [k, v] : values)
      if (v != "<none>") inf += k + "=" + v + "\r\n";
    // The files lie in the archive's own data directory.
    const std::string home = values["OracleHome"] == "<none>" ? data : values["OracleHome"];
    inf += "[0]\r\ntvx_marker=" + home + "\r\nPG_VERSION=" + home + "\r\n";
    const std::string prefix = home.substr(1) + "/";
    for (const auto& extra : extraEntries)
      if (extra.first.rfind(prefix, 0) == 0 && extra.first.find("..") == std::string::npos &&
          unlisted_.count(extra.first) == 0)
        inf += extra.first.substr(prefix.size()) + "=" + home + "\r\n";
    for (const auto& name : listedOnly_) inf += name + "=" + home + "\r\n";
    inf += "[2]\r\nglobal/pg_control=" + home + "\r\n";
    // The configuration as it is: without it the cluster restored in place would not start.
    std::vector<std::pair<std::string, std::string>> configuration;
    inf += "[4]\r\n";
    for (const auto& entry : stdfs::directory_iterator(Cluster().DataDirectory())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || !name.ends_with(".conf")) continue;
      configuration.emplace_back(prefix + name, testsupport::ReadFile(entry.path().string()));
      inf += name + "=" + home + "\r\n";
    }
    inf += extraInf;
    const std::string file = dir_.str() + "/" + name + ".bkp";
    // Written with libzip itself: the project's writer refuses the hostile names on purpose.
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    const std::string version = values["OraVersion"];
    std::vector<std::pair<std::string, std::string>> all = {
        {prefix + "tvx_marker", Noise(64 * 1024)},
        {prefix + "PG_VERSION", pgVersion_.empty() ? version.substr(0, version.find('.')) + "\n" : pgVersion_},
        {prefix + "global/pg_control", Noise(8192)}};
    all.insert(all.end(), configuration.begin(), configuration.end());
    all.insert(all.end(), extraEntries.begin(), extraEntries.end());
    all.emplace_back("backup.inf", inf);
    // Names compare without regard to case: this is a second description.
    if (secondInf) all.emplace_back("BACKUP.INF", inf);
    for (const auto& [entry, bytes] : all) {
      keep_.push_back(bytes);
      zip_source_t* source = zip_source_buffer(zip, keep_.back().data(), keep_.back().size(), 0);
      const zip_int64_t index = zip_file_add(zip, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
      EXPECT_GE(index, 0) << entry;
      if (links_.count(entry) != 0) {
        EXPECT_EQ(zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                   static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                  0);
      }
    }
    EXPECT_EQ(zip_close(zip), 0);
    keep_.clear();
    return file;
  }

  void ExpectRefused(const std::string& file, const std::string& message) {
    RecordingParams params;
    shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
    EXPECT_FALSE(restore.IsPrepare(file));
    EXPECT_NE(params.AllErrors().find(message), std::string::npos) << params.AllErrors();
    ExpectUntouched();
  }

  void ExpectUntouched() {
    EXPECT_FALSE(platform::fs::FileExists(Cluster().DataDirectory() + "/tvx_marker"));
    EXPECT_EQ(Cluster().PgCtl("status"), 0) << "the server runs";
  }

  static std::string Noise(std::size_t size) {
    std::string out(size, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : out) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    return out;
  }

  testsupport::TempDir dir_;
  std::deque<std::string> keep_;
  // Entries stored as symbolic links; entries left out of the description; lines without an
  // entry; PG_VERSION's text when not the description's major.
  std::set<std::string> links_, unlisted_;
  std::vector<std::string> listedOnly_;
  std::string pgVersion_;
};

TEST_F(RestoreRefusal, CraftedArchiveWouldRestoreInPlace) {
  // The baseline the refusals below differ from.
  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(Craft("good", {}, {}))) << params.AllErrors();
  EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kInPlace);
  ExpectUntouched();
}

TEST_F(RestoreRefusal, DescriptionThatDoesNotFitThisCluster) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> info;
    const char* message;
  };
  const Case cases[] = {
      {"other_cluster", {{"OracleSID", "elsewhere"}}, "Архів не являється архівом бази даних даної програми"},
      {"other_major", {{"OraVersion", "9.6.24"}}, "Недопустима версія серверних файлів архіву"},
      {"other_home_missing_tablespace",
       {{"OracleHome", "/srv/pg/other"}},
       "Архів містить табличні простори, яких немає в поточному кластері: 999999 (/srv/pg/other_ts)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(Craft(c.name, c.info, {}, false, "[Tablespaces]\r\n999999=/srv/pg/other_ts\r\n"), c.message);
  }
}

TEST_F(RestoreRefusal, AnotherDataDirectoryIsRelocated) {
  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  ASSERT_TRUE(restore.IsPrepare(Craft("other_home", {{"OracleHome", "/srv/pg/other"}}, {}))) << params.AllErrors();
  EXPECT_EQ(restore.Mode(), shared::TcDBRestore::kRelocating);
  ExpectUntouched();
}

TEST_F(RestoreRefusal, HostileEntryNames) {
  const std::string data = Cluster().DataDirectory().substr(1);
  auto su = Cluster().OpenSuperuser();
  platform::db::Query q(*su, "SELECT oid::text FROM pg_tablespace WHERE spcname = :n");
  q.SetVariable("n", platform::db::Value(std::string(testsupport::kPrivateTablespace)));
  q.Execute();
  const std::string viaLink = data + "/pg_tblspc/" + q.Field(0, 0).AsString() + "/planted";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"dotdot", data + "/../escaped"},
      {"outside", "tmp/tvx-restore-outside"},
      {"through_link", viaLink},
  };
  for (const auto& [name, entry] : cases) {
    SCOPED_TRACE(name);
    ExpectRefused(Craft(name, {}, {{entry, "x"}}), "Архів містить файл, який не можна відновити");
    EXPECT_FALSE(platform::fs::FileExists("/tmp/tvx-restore-outside"));
    EXPECT_FALSE(platform::fs::FileExists(Cluster().TablespaceFolder() + "/planted"));
  }
}

TEST_F(RestoreRefusal, ArchiveThatDoesNotMatchItsDescription) {
  const std::string data = Cluster().DataDirectory().substr(1);
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::vector<std::pair<std::string, std::string>> entries;
    std::string message;
  };
  const Case cases[] = {
      {"symbolic link entry",
       [&] { links_ = {data + "/evil_link"}; },
       {{data + "/evil_link", "/etc/passwd"}},
       "не є звичайним файлом чи каталогом"},
      {"entry not described",
       [&] { unlisted_ = {data + "/stray"}; },
       {{data + "/stray", "x"}},
       "Архів містить файл, не вказаний в його описі: " + data + "/stray"},
      {"described file missing",
       [this] { listedOnly_ = {"base/1/4242"}; },
       {},
       "Архів не містить файла, вказаного в його описі: /" + data + "/base/1/4242"},
      {"PG_VERSION of another major", [this] { pgVersion_ = "14\n"; }, {}, "(PG_VERSION 14)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    links_.clear();
    unlisted_.clear();
    listedOnly_.clear();
    pgVersion_.clear();
    c.setUp();
    ExpectRefused(Craft(stdfs::path(c.name).filename().string(), {}, c.entries), c.message);
  }
}

// A note an administrator left in the cluster's folders is data like any other file.
TEST_F(RestoreRefusal, AnInfFileInsideTheClusterIsNoDescription) {
  const std::string data = Cluster().DataDirectory().substr(1);
  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  EXPECT_TRUE(restore.IsPrepare(Craft("note", {}, {{data + "/notes/admin.inf", "[x]\r\ny=1\r\n"}})))
      << params.AllErrors();
  ExpectUntouched();
}

// The restore empties the cluster's folders: an archive kept there would go with them.
TEST_F(RestoreRefusal, AnArchiveInsideTheClusterIsRefused) {
  const std::string inside = Cluster().DataDirectory() + "/self.bkp";
  platform::fs::CopyFile(Craft("inside", {}, {}), inside, true);
  ExpectRefused(inside, "лежить у каталозі кластера " + Cluster().DataDirectory());
  EXPECT_TRUE(platform::fs::FileExists(inside));
  platform::fs::RemoveFile(inside);
}

TEST_F(RestoreRefusal, DamagedArchiveFailsItsCheck) {
  ExpectRefused(Flip(Craft("damaged", {}, {})), "Архів резервної копії не цілісний.");
}

TEST_F(RestoreRefusal, TwoDescriptionFiles) {
  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  try {
    restore.IsPrepare(Craft("two_inf", {}, {}, true));
    FAIL() << "accepted an archive with two descriptions";
  } catch (const shared::EBadBackupStructure& e) {
    EXPECT_STREQ(e.what(), "Разработчику. Архив включает несколько файлов .inf");
  }
  ExpectUntouched();
}

TEST_F(RestoreRefusal, NoSpaceForTheFilesOnTheirDisk) {
  RecordingParams params;
  shared::TcDBRestore restore(nullptr, Connect(), &params, nullptr);
  restore.SetFreeSpaceQuery([](const std::string&) -> std::uint64_t { return 0; });
  // The marker needs room it does not have; the current files give back only their own size.
  EXPECT_FALSE(restore.IsPrepare(
      Craft("big", {}, {{Cluster().DataDirectory().substr(1) + "/big", std::string(std::size_t{128} << 20, 'b')}})));
  EXPECT_NE(params.AllErrors().find("недостатньо місця"), std::string::npos) << params.AllErrors();
  ExpectUntouched();
}

// The description's defaults, read without any server: only PG_VERSION of the registered data
// directory takes part.
class ArchiveDescriptionDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = dir_.str() + "/data";
    dir_.write("data/PG_VERSION", "16\n");
    registry_ = dir_.write("registry.ini", std::string("[HKEY_LOCAL_MACHINE\\") + testsupport::kServerRegistryKey +
                                               "]\nPATH=" + data_ + "\n");
  }

  struct Read {
    bool ok;
    std::string errors;
    std::int64_t sizeMB;
    std::string home, sid, version, localhost;
    bool xe;
  };

  Read Load(const std::string& info, bool withFiles = true) {
    testsupport::ScopedEnv env("TARVIX_REGISTRY", registry_.c_str());
    const std::string file = dir_.str() + "/a" + std::to_string(counter_++) + ".bkp";
    {
      platform::zip::Writer writer(file);
      writer.AddMemory("backup.inf",
                       "[BackUpInfo]\r\n" + info + (withFiles ? "[0]\r\nPG_VERSION=" + data_ + "\r\n" : ""));
      writer.Commit();
    }
    RecordingParams params;
    shared::TcDBRestore restore(nullptr, shared::TManageBaseConnect::Create(&session_), &params, nullptr);
    restore.SetFileName(file);
    EXPECT_TRUE(restore.ReadServerPath());
    Read r{};
    r.ok = restore.LoadArchiveDescription();
    r.errors = params.AllErrors();
    r.sizeMB = restore.SizeMB();
    if (const auto* d = restore.ArchiveDescription()) {
      r.home = d->OracleHome();
      r.sid = d->OracleSID();
      r.version = d->OraVersion();
      r.localhost = d->Localhost();
      r.xe = d->IsOraXE();
    }
    return r;
  }

  testsupport::TempDir dir_;
  std::string data_, registry_;
  platform::db::Session session_;
  int counter_ = 0;
};

TEST_F(ArchiveDescriptionDefaults, MissingValuesTakeTheirDefaults) {
  const std::string full = "OracleHome=/srv/main\r\nOracleSID=main\r\nOraVersion=16.4\r\nLocalhost=db1\r\n";
  struct Case {
    const char* name;
    std::string info;
    bool ok;
    const char* expectHome;
    const char* expectSid;
    const char* expectVersion;
    const char* expectLocalhost;
    const char* message;
  };
  const Case cases[] = {
      {"complete", full, true, "/srv/main", "main", "16.4", "db1", ""},
      {"no home, drive", "Drive=/\r\nOraVersion=16.4\r\nOracleSID=main\r\n", true, "/var/lib/postgresql/16/main",
       "main", "16.4", "LINDAR", ""},
      {"no home, no drive", "OraVersion=16.4\r\nOracleSID=main\r\n", false, "", "", "", "",
       "В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\""},
      {"not the one edition, no home", "IsOraXE=0\r\nDrive=/\r\nOraVersion=16.4\r\n", false, "", "", "", "",
       "В архіві відсутні секції \"ORACLE HOME\" та \"Диск архіву\""},
      {"no name", "OracleHome=/srv/main\r\nOraVersion=16.4\r\n", true, "/srv/main", "main", "16.4", "LINDAR", ""},
      {"no name, not the one edition", "IsOraXE=0\r\nOracleHome=/srv/main\r\nOraVersion=16.4\r\n", false, "", "", "",
       "", "Невірно сформовані секції файлу налаштування архіву"},
      {"no version", "OracleHome=/srv/main\r\nOracleSID=main\r\n", false, "", "", "", "",
       "Недопустима версія серверних файлів архіву"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = Load(c.info);
    EXPECT_EQ(r.ok, c.ok) << r.errors;
    if (c.ok) {
      EXPECT_EQ(r.home, c.expectHome);
      EXPECT_EQ(r.sid, c.expectSid);
      EXPECT_EQ(r.version, c.expectVersion);
      EXPECT_EQ(r.localhost, c.expectLocalhost);
      EXPECT_TRUE(r.xe);
    } else {
      EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
    }
  }
}

TEST_F(ArchiveDescriptionDefaults, SizeReadsNegativeAsAnOverflowedByteCount) {
  const std::string rest = "OracleHome=/srv/main\r\nOracleSID=main\r\nOraVersion=16.4\r\n";
  const std::pair<const char*, std::int64_t> cases[] = {
      {"1312", 1312}, {"-1", 4096}, {"-2147483648", 2048}, {"abc", 0}, {"", 0}};
  for (const auto& [text, mb] : cases) {
    SCOPED_TRACE(text);
    const Read r = Load(rest + "Size(MByte)=" + text + "\r\n");
    ASSERT_TRUE(r.ok) << r.errors;
    EXPECT_EQ(r.sizeMB, mb);
  }
}

TEST_F(ArchiveDescriptionDefaults, AnArchiveThatListsNoFilesIsRefused) {
  const Read r = Load("OracleHome=/srv/main\r\nOracleSID=main\r\nOraVersion=16.4\r\n", false);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.errors.find("Невірно сформовані секції файлу налаштування архіву"), std::string::npos);
}

// Whether the archive's files can go back where they came from.
TEST(ScriptGenerator, InPlaceNeedsTheRootsAndTheRoom) {
  testsupport::TempDir dir;
  const std::string root = dir.str() + "/data";
  dir.write("data/a", std::string(100 * 1024, 'a'));
  dir.write("data/b", "");
  const std::string archiveFile = dir.str() + "/g.bkp";
  {
    platform::zip::Writer writer(archiveFile);
    writer.AddMemory(root.substr(1) + "/a", std::string(200 * 1024, 'a'));
    writer.AddMemory("backup.inf", "x");
    writer.Commit();
  }
  platform::zip::Reader archive;
  archive.OpenFile(archiveFile);
  const std::vector<std::string> current = {"a=" + root + ",0", "b=" + root + ",0"};

  struct Case {
    const char* name;
    std::vector<std::string> archiveLines;
    std::uint64_t (*free)(const std::string&);
    bool identical;
    bool inPlace;
  };
  const Case cases[] = {
      {"identical layouts", current, [](const std::string&) -> std::uint64_t { return 1 << 30; }, true, true},
      // 204 KB needed, 104 KB of current files given back, 99 KB free.
      {"too little room",
       {"a=" + root + ",0"},
       [](const std::string&) -> std::uint64_t { return 99 * 1024; },
       false,
       false},
      {"just enough room",
       {"a=" + root + ",0"},
       [](const std::string&) -> std::uint64_t { return 100 * 1024; },
       false,
       true},
      {"a root that is not here",
       {"a=" + root + ",0", "x=/mnt/tvx-not-mounted/ts,0"},
       [](const std::string&) -> std::uint64_t { return std::uint64_t{1} << 40; },
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shared::TcScriptGenerator generator(&archive, Records(c.archiveLines), Records(current));
    generator.SetFreeSpaceQuery(c.free);
    EXPECT_EQ(generator.Identical(), c.identical);
    EXPECT_EQ(generator.CanUnzipInPlace(), c.inPlace);
  }
}

TEST(ScriptGenerator, ACurrentFileThatIsMissingIsAnInternalError) {
  testsupport::TempDir dir;
  const std::string archiveFile = dir.str() + "/g.bkp";
  {
    platform::zip::Writer writer(archiveFile);
    writer.AddMemory("backup.inf", "x");
    writer.Commit();
  }
  platform::zip::Reader archive;
  archive.OpenFile(archiveFile);
  EXPECT_THROW(shared::TcScriptGenerator(&archive, {}, Records({"gone=" + dir.str() + ",0"})),
               shared::EAssertionFailed);
}

}  // namespace
