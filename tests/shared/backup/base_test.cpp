/*
 * Tests the shared parts of the backup and restore classes. These are the bad-archive handler's
 * messages, the conversion of file errors into operator text, the restore marker's round trip,
 * TcDBBackup's constructor checks, its server path and version checks, archive verification with
 * cancellation on faults, and the privileges of the server-side routine schema. The offline tests
 * build a TcDBBackup on a temporary folder; a registry file, reached through the TARVIX_REGISTRY
 * variable, names a fake data directory there. The last two tests run on a private cluster and
 * install the schema as superuser.
 */
#include "shared/backup/cBaseBackupRestore.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "platform/zip_archive.h"
#include "shared/backup/backup_test_support.h"
#include "shared/backup/cDBBackup.h"
#include "shared/backup/cRestoreMarker.h"
#include "shared/backup/cSysBaseParams.h"
#include "shared/uAssert.h"
#include "support/private_cluster.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using shared::EAssertionFailed;
using shared::TcBadArchivHandler;
using testsupport::RecordingParams;

// Names each archive index "entry<index>", so a checksum error raised after SetArchiveReference
// shows this name in place of the index text.
class EntryNames : public shared::IArchivFileReference {
 public:
  std::string GetArchiveEntryName(int index) override { return "entry" + std::to_string(index); }
};

TEST(BadArchivHandler, CollectsEveryKindOfDamageAndRaisesTheFault) {
  TcBadArchivHandler handler;
  EXPECT_FALSE(handler.Fault());
  handler.SkipFile(TcBadArchivHandler::kCannotOpen, "a.dat");
  handler.SkipFile(TcBadArchivHandler::kCannotCreate, "b.dat");
  // Kind 7 matches no known kind and gets the generic message; every kind of skip sets the fault.
  handler.SkipFile(7, "c.dat");
  EXPECT_EQ(handler.Skipped(), (std::vector<std::string>{"a.dat - помилка при спробі відкрити.",
                                                         "b.dat - помилка при створенні.", "c.dat - інша помилка."}));
  EXPECT_TRUE(handler.Fault());

  handler.Clear();
  EXPECT_FALSE(handler.Fault());
  EXPECT_TRUE(handler.Skipped().empty());

  // With no archive reference the error is described by its index. Once a reference is set, the
  // reference's entry name is recorded instead.
  handler.ChecksumError(3);
  EntryNames names;
  handler.SetArchiveReference(&names);
  handler.ChecksumError(4);
  EXPECT_EQ(handler.ChecksumErrors(), (std::vector<std::string>{"Помилка в файлі архіву з індексом 3", "entry4"}));
  EXPECT_TRUE(handler.Fault());

  handler.Clear();
  // Modes 0 to 2 each give their own message, and mode 3 is outside that range, so it trips an
  // assertion.
  for (int mode : {0, 1, 2}) handler.IncompleteArchive(mode);
  EXPECT_EQ(handler.Incomplete(), (std::vector<std::string>{"Не знайдено всіх файлів архіву", "Файл архіву неповний",
                                                            "Файл архіву має не zip-формат"}));
  EXPECT_TRUE(handler.Fault());
  EXPECT_THROW(handler.IncompleteArchive(3), EAssertionFailed);

  RecordingParams log;
  // After the Clear above only the incomplete-archive messages are held, and Report logs exactly
  // those lines, in order.
  handler.Report(log);
  EXPECT_EQ(log.log, handler.Incomplete());
}

// A backup object away from any cluster: the server key names dataDirectory.
class BaseOffline : public ::testing::Test {
 protected:
  // PG_VERSION is what makes data count as a data directory for ReadServerPath, and the key's PATH
  // points at it. The session is never connected, and the backup gets no progress object.
  void SetUp() override {
    data = dir.str() + "/data";
    dir.write("data/PG_VERSION", "15\n");
    WriteKey("PATH=" + data + "\n");
    backup =
        std::make_unique<shared::TcDBBackup>(nullptr, shared::TManageBaseConnect::Create(&session), &params, nullptr);
  }
  // Rewrites the whole registry file with a single section, so each call replaces the previous
  // values.
  void WriteKey(const std::string& values) {
    dir.write("registry.ini", std::string("[HKEY_LOCAL_MACHINE\\") + testsupport::kServerRegistryKey + "]\n" + values);
  }

  testsupport::TempDir dir;
  std::string data;
  // Members are built in declaration order, so dir already exists when its path is taken here.
  testsupport::ScopedEnv registry{"TARVIX_REGISTRY", (dir.str() + "/registry.ini").c_str()};
  // Members are destroyed in reverse order, so backup, which holds a connection manager built over
  // &session, is destroyed before session.
  platform::db::Session session;
  RecordingParams params;
  std::unique_ptr<shared::TcDBBackup> backup;
};

// Errors that carry a path and an errno become "помилка файлу <path>: <strerror>". A zip error
// with no file keeps its message, and so does any other exception.
TEST(FileFailure, NamesTheFileAndTheSystemsReasonInTheOperatorsWords) {
  const platform::fs::Error fsError("cannot write", "/data/base/5/1", ENOSPC);
  const platform::zip::Error zipFile = platform::zip::FileError("cannot create '/x/a'", "/x/a", EACCES);
  const platform::zip::Error damage("cannot read entry 'a' of archive '/b.bkp': damaged data");
  const std::runtime_error other("something else");
  const struct {
    const std::exception& failure;
    std::string text;
  } cases[] = {
      {fsError, std::string("помилка файлу /data/base/5/1: ") + std::strerror(ENOSPC)},
      {zipFile, std::string("помилка файлу /x/a: ") + std::strerror(EACCES)},
      {damage, "cannot read entry 'a' of archive '/b.bkp': damaged data"},
      {other, "something else"},
  };
  for (const auto& c : cases) EXPECT_EQ(shared::DescribeFileFailure(c.failure), c.text);
  // The zip file error's own what() still appends strerror to the message; only
  // DescribeFileFailure rewrites it into the operator's form.
  EXPECT_EQ(std::string(zipFile.what()), std::string("cannot create '/x/a': ") + std::strerror(EACCES));
}

// A relocation's settings go through the marker's one-line value unchanged: line ends,
// backslashes and a backslash before n or at the end included.
TEST(RestoreMarker, KeepsEverySettingsTextAsItWas) {
  testsupport::TempDir dir;
  const platform::pg::Owner me{::getuid(), ::getgid(), {}};
  // The cases are an empty text, one line with a trailing newline, and a text with CRLF, doubled
  // backslashes and a final backslash.
  for (const std::string& settings : {std::string(), std::string("work_mem = '3MB'\n"),
                                     std::string("a = 'C:\\new\\x'\r\nb = '\\\\srv'\n# ends \\")}) {
    shared::TRestoreMarker marker;
    marker.archive = "/b/a.bkp";
    marker.dataDirectory = dir.str();
    marker.settings = settings;
    // The current user and group are passed as owner, so writing the marker needs no extra
    // privileges.
    marker.Write(me);
    const auto read = shared::TRestoreMarker::Read(dir.str());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->settings, settings);
    EXPECT_EQ(read->archive, "/b/a.bkp");
  }
}

TEST_F(BaseOffline, ConstructionNeedsItsCollaborators) {
  // A missing connection manager, missing params, and params whose registry key is empty each fail
  // an assertion in the constructor.
  EXPECT_THROW(shared::TcDBBackup(nullptr, nullptr, &params, nullptr), EAssertionFailed);
  EXPECT_THROW(shared::TcDBBackup(nullptr, shared::TManageBaseConnect::Create(&session), nullptr, nullptr),
               EAssertionFailed);
  class NoKey : public RecordingParams {
    std::string GetServerRegistryKey() override { return {}; }
  } noKey;
  EXPECT_THROW(shared::TcDBBackup(nullptr, shared::TManageBaseConnect::Create(&session), &noKey, nullptr),
               EAssertionFailed);
  EXPECT_THROW(backup->GetServiceName(), EAssertionFailed) << "no description is loaded yet";
}

TEST_F(BaseOffline, ServerPathIsADataDirectory) {
  struct Case {
    const char* what;
    std::string key;
    bool answer;
    std::string kept;
  } cases[] = {
      {"data directory, blanks trimmed", "PATH=  " + data + " \n", true, data},
      {"missing folder keeps the text", "PATH=" + data + "/gone\n", false, data + "/gone"},
      {"folder without PG_VERSION", "PATH=" + dir.str() + "\n", false, dir.str()},
      {"no PATH", "SysUser=x\n", false, ""},
  };
  // ReadServerPath answers true only for an existing folder that holds PG_VERSION. ServerPath
  // still keeps the trimmed PATH text when the answer is false, and it is empty when there is no
  // PATH.
  for (const auto& c : cases) {
    WriteKey(c.key);
    EXPECT_EQ(backup->ReadServerPath(), c.answer) << c.what;
    EXPECT_EQ(backup->ServerPath(), c.kept) << c.what;
  }
}

// Exposes the description slot so that the edition rule can be seen.
class DescribedBackup : public shared::TcDBBackup {
 public:
  using TcDBBackup::SetDescription;
  using TcDBBackup::TcDBBackup;
  // Exposes the protected flag that ZipProgress sets once it sees a fault.
  bool CancelRequested() const { return cancelRequested_; }
};

TEST_F(BaseOffline, OnlyTheDataDirectorysMajorIsSupported) {
  ASSERT_TRUE(backup->ReadServerPath());
  struct Case {
    const char* pgVersion;
    const char* version;
    bool supported;
  } cases[] = {
      {"15", "15.4", true},    {"15", "15.4 (Debian 15.4-1)", true},
      {"15", "15", true},      {"15", "15beta1", true},
      {"15", "16.1", false},   {"15", "14.9", false},
      {"15", "1.5", false},    {"15", "150.1", false},
      {"15", "abc", false},    {"15", "", false},
      {"15", ".15", false},    {"9.6", "9.6.24", true},
      {"9.6", "9.5.1", false}, {"9.6", "9.61", false},
  };
  // The version is supported when its major equals PG_VERSION's text. For "15", the text must be
  // followed by its end, a "." or a non-digit: "15beta1" and "15.4 (Debian…)" pass, while "150.1",
  // "1.5" and ".15" fail. For "9.6", "9.6.24" passes and "9.61" fails.
  for (const auto& c : cases) {
    dir.write("data/PG_VERSION", std::string(c.pgVersion) + "\n");
    EXPECT_EQ(backup->IsSupportedArchiveVersion(c.version, true), c.supported) << c.pgVersion << " " << c.version;
  }
  // Restored so the checks below start from major 15 again.
  dir.write("data/PG_VERSION", "15\n");

  // With a description loaded, the edition flag given to the check must also equal the one the
  // description was made with (true here).
  DescribedBackup described(nullptr, shared::TManageBaseConnect::Create(&session), &params, nullptr);
  ASSERT_TRUE(described.ReadServerPath());
  described.SetDescription(std::make_unique<shared::TcStaticDBInformation>(
      params, std::vector<std::string>{"PG_VERSION=" + data + ",0"}, true, "host", "15.4", data, "main"));
  EXPECT_TRUE(described.IsSupportedArchiveVersion("15.2", true));
  EXPECT_FALSE(described.IsSupportedArchiveVersion("15.2", false)) << "the edition flag differs";

  // PATH now points at the parent folder, which has no PG_VERSION, so no version can be matched;
  // ReadServerPath's false answer is not checked.
  WriteKey("PATH=" + dir.str() + "\n");
  backup->ReadServerPath();
  EXPECT_FALSE(backup->IsSupportedArchiveVersion("15.4", true)) << "no PG_VERSION to compare with";
}

std::string RandomBytes(std::size_t size) {
  // A fixed seed makes the bytes, and so the damaged offset below, the same on every run.
  std::mt19937 generator(42);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

TEST_F(BaseOffline, ArchiveCheckNamesTheDamagedEntryByItsFileName) {
  const std::string file = dir.str() + "/UpdateBackup.bkp";
  // Random bytes are stored, not deflated: one flipped byte is a pure checksum fault.
  const std::string payload = RandomBytes(64 * 1024);
  {
    platform::zip::Writer writer(file);
    writer.AddMemory("var/lib/data/base/5/good.txt", std::string(5000, 'a'));
    writer.AddMemory("var/lib/data/base/5/1259", payload);
    writer.AddMemory("backup.inf", "[BackUpInfo]\r\n");
    writer.Commit();
  }
  backup->SetFileName(file);
  // With the backup itself as the reference, a checksum error names the entry's file name, "1259",
  // not its full entry path.
  backup->BadArchivHandler().SetArchiveReference(backup.get());
  // A true result means the check ran; ArchiveValid holds the verdict.
  ASSERT_TRUE(backup->RunArchiveCheck());
  EXPECT_TRUE(backup->ArchiveValid());
  EXPECT_FALSE(backup->BadArchivHandler().Fault());

  std::string raw = testsupport::ReadFile(file);
  // The first 64 payload bytes locate the stored data in the raw file. Flipping one bit 1000 bytes
  // in stays inside that entry's data and leaves the headers intact, so only that entry's checksum
  // fails.
  const auto at = raw.find(payload.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  raw[at + 1000] = static_cast<char>(raw[at + 1000] ^ 0x01);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << raw;

  ASSERT_TRUE(backup->RunArchiveCheck());
  EXPECT_FALSE(backup->ArchiveValid());
  EXPECT_EQ(backup->BadArchivHandler().ChecksumErrors(), std::vector<std::string>{"1259"});
  // The layout could still be read, so no incomplete-archive message is expected.
  EXPECT_TRUE(backup->BadArchivHandler().Incomplete().empty());
}

TEST_F(BaseOffline, AFileThatIsNotAZipIsNamedSo) {
  const std::string file = dir.write("UpdateBackup.bkp", "this is a text, not an archive\n");
  backup->SetFileName(file);
  ASSERT_TRUE(backup->RunArchiveCheck());
  EXPECT_FALSE(backup->ArchiveValid());
  // The plain text is rejected as a non-zip file, which is incomplete-archive mode 2's message.
  EXPECT_EQ(backup->BadArchivHandler().Incomplete(), std::vector<std::string>{"Файл архіву має не zip-формат"});
}

TEST_F(BaseOffline, AFaultCancelsTheRunningArchiveWork) {
  // Once damage was seen, the next progress step stops the work instead of moving the bars.
  testsupport::RecordingProgress progress;
  DescribedBackup watched(&progress, shared::TManageBaseConnect::Create(&session), &params, nullptr);
  watched.SetStage(1);
  // At stage 1, a value of 10 moves the total bar to 12.
  watched.ZipProgress(10);
  EXPECT_EQ(progress.totals, std::vector<int>{12});
  EXPECT_FALSE(watched.CancelRequested());
  watched.BadArchivHandler().IncompleteArchive(1);
  // Once a fault is held, the call records no position and only raises the cancel request.
  watched.ZipProgress(50);
  EXPECT_EQ(progress.totals, std::vector<int>{12});
  EXPECT_TRUE(watched.CancelRequested());

  // When the progress object reports cancellation, ZipProgress throws EZipCancel to stop the
  // archive work.
  progress.cancel = [] { return true; };
  EXPECT_THROW(watched.ZipProgress(60), shared::EZipCancel);
}

// The schema of superuser routines in the cluster's "postgres" database.
class SysBaseParamsOnCluster : public testsupport::PrivateClusterTest {
 protected:
  // Connects as the cluster's owner role, an ordinary role, to the postgres database where the
  // schema is installed.
  std::unique_ptr<platform::db::Session> OwnerOnPostgres() {
    auto session = std::make_unique<platform::db::Session>();
    session->SetLogon(Cluster().OwnerRole(), Cluster().OwnerPassword(), Cluster().ConnectionText("postgres"));
    session->Connect();
    return session;
  }
};

TEST_F(SysBaseParamsOnCluster, OnlySuperusersMayCallTheRoutinesThatTouchServerFiles) {
  Cluster().SuperuserExecute("DROP SCHEMA IF EXISTS pck_sys_base_params CASCADE");
  auto admin = Cluster().OpenSuperuser();
  // The schema was dropped above, so this installs it from scratch.
  ASSERT_TRUE(shared::InstallSysBaseParams(*admin));
  // Granted what a schema owner may well have been given: the right to use the schema.
  Cluster().SuperuserExecute("GRANT USAGE ON SCHEMA pck_sys_base_params TO " + Cluster().OwnerRole());
  auto owner = OwnerOnPostgres();
  // Each call touches server files or reveals the data directory. Each must be refused with
  // SQLSTATE 42501, insufficient privilege, despite the USAGE grant.
  for (const std::string& call : {std::string("SELECT pck_sys_base_params.create_pfile('/tmp/tvx-pfile')"),
                                  std::string("SELECT pck_sys_base_params.create_spfile('/etc/passwd', '/tmp/x')"),
                                  std::string("SELECT pck_sys_base_params.get_oracle_home()")}) {
    try {
      platform::db::Query query(*owner, call);
      query.Execute();
      ADD_FAILURE() << "an ordinary role ran " << call;
    } catch (const platform::db::Error& e) {
      EXPECT_EQ(e.SqlState(), "42501") << call << ": " << e.what();
    }
    // Clears the aborted transaction so the next call starts clean.
    owner->Rollback();
  }
  // The superuser still may.
  platform::db::Query home(*admin, "SELECT pck_sys_base_params.get_oracle_home()");
  home.Execute();
  EXPECT_EQ(home.Field(0, 0).AsString(), Cluster().DataDirectory());
  admin->Rollback();
  // Removes the grant so later tests see default privileges.
  Cluster().SuperuserExecute("REVOKE USAGE ON SCHEMA pck_sys_base_params FROM " + Cluster().OwnerRole());
}

TEST_F(SysBaseParamsOnCluster, ASchemaSomeoneElseMadeUnderTheNameIsTakenOverNotTrusted) {
  Cluster().SuperuserExecute("DROP SCHEMA IF EXISTS pck_sys_base_params CASCADE");
  // The owner gets CREATE on the database only long enough to plant a look-alike schema.
  Cluster().SuperuserExecute("GRANT CREATE ON DATABASE postgres TO " + Cluster().OwnerRole());
  {
    auto owner = OwnerOnPostgres();
    // Looks installed to a check by name, and would run as the superuser who calls it.
    owner->ExecuteOutsideTransaction("CREATE SCHEMA pck_sys_base_params");
    // The functions match the routines' names and argument lists but return 'planted'.
    for (const char* name : {"get_oracle_home", "create_pfile", "create_spfile"}) {
      const std::string args = std::string(name) == "create_spfile" ? "a text, b text"
                               : std::string(name) == "create_pfile" ? "a text"
                                                                     : "";
      owner->ExecuteOutsideTransaction("CREATE FUNCTION pck_sys_base_params." + std::string(name) + "(" + args +
                                       ") RETURNS text LANGUAGE sql AS $$ SELECT 'planted' $$");
    }
  }
  Cluster().SuperuserExecute("REVOKE CREATE ON DATABASE postgres FROM " + Cluster().OwnerRole());
  auto admin = Cluster().OpenSuperuser();
  // A schema that only matches by name is not accepted as installed.
  EXPECT_FALSE(shared::IsSysBaseParamsInstalled(*admin));
  // Installing takes the schema over. Afterwards no routine in it belongs to a non-superuser, and
  // get_oracle_home returns the real data directory instead of 'planted'.
  ASSERT_TRUE(shared::InstallSysBaseParams(*admin));
  platform::db::Query owners(*admin,
                             "SELECT count(*) FROM pg_proc p JOIN pg_roles r ON r.oid = p.proowner "
                             "WHERE p.pronamespace = 'pck_sys_base_params'::regnamespace AND NOT r.rolsuper");
  owners.Execute();
  EXPECT_EQ(owners.Field(0, 0).AsInt(), 0);
  admin->Rollback();
  platform::db::Query home(*admin, "SELECT pck_sys_base_params.get_oracle_home()");
  home.Execute();
  EXPECT_EQ(home.Field(0, 0).AsString(), Cluster().DataDirectory());
  admin->Rollback();
}

}  // namespace
