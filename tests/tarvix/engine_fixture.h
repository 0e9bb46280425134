#pragma once
// What the engine tests share: a session of the application role on the served schema, bound
// to the script component; a progress object that records what the engine reports; and a
// small patch archive written from a list of entries.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/db_session.h"
#include "platform/zip_archive.h"
#include "support/pg_test_env.h"
#include "support/served_schema.h"
#include "support/temp_dir.h"
#include "tarvix/cPatchExecIntf.h"
#include "tarvix/cTVXExecutor.h"

namespace tarvix::testing {

class EngineDbTest : public testsupport::PgTest {
 protected:
  void SetUp() override {
    PgTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testsupport::InstallServedSchema(Cluster(), Role());
    SetLogonOf(session_, Role());
    session_.Connect();
    TcOraScript::FreeInstance();
    TcOraScript::Instance().Bind(session_);
  }
  void TearDown() override {
    TcOraScript::FreeInstance();
    session_.Disconnect();
    PgTest::TearDown();
  }

  // A value of dict_setting seen from a separate session (so only committed work counts);
  // "<none>" when the row is missing.
  std::string CommittedSetting(const std::string& id) {
    platform::db::Session other;
    SetLogonOf(other, Role());
    other.Connect();
    platform::db::Query query(other, "select setting_value from dict_setting where setting_id = :id");
    query.SetVariable("id", id);
    query.Execute();
    return query.RowCount() == 0 ? "<none>" : query.Field(0, 0).AsString();
  }

  // A closed connection's server process goes away a moment later; the single-session check
  // of an update must not see it. Waits (bounded) until the role has at most `count` sessions.
  void WaitForRoleSessions(int count) {
    for (int attempt = 0; attempt < 200; ++attempt) {
      platform::db::Query(Admin(), "select pg_stat_clear_snapshot()").Execute();
      platform::db::Query query(Admin(), "select count(*) from pg_stat_activity where usename = :name");
      query.SetVariable("name", Role().name);
      query.Execute();
      if (query.Field(0, 0).AsInt() <= count) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "the role still has more than " << count << " sessions";
  }

  platform::db::Session session_;
};

struct ProgressEvent {
  std::string kind;  // Start, Update, Finish, SaveLog
  std::string caption;
  int value = 0;
  int level = 0;
};

class RecordingProgress : public IProgressUpdater {
 public:
  void Start(const TProgressParam& p) override { events.push_back({"Start", p.Caption, p.Value, p.Level}); }
  void Update(const TProgressParam& p) override {
    events.push_back({"Update", p.Caption, p.Value, p.Level});
    if (p.Level == 1) ++filesStarted;
  }
  void ShowStatus(const std::string& text) override { events.push_back({"ShowStatus", text, 0, 0}); }
  bool IsCancelled() override { return cancelAfterFiles >= 0 && filesStarted >= cancelAfterFiles; }
  void Finish(std::int32_t index) override { events.push_back({"Finish", "", index, 0}); }
  void SaveLog(const std::string& name, const std::string& text) override { logs.emplace_back(name, text); }

  std::vector<std::string> LogNames() const {
    std::vector<std::string> names;
    for (const auto& [name, text] : logs) names.push_back(name);
    return names;
  }
  std::vector<std::string> FilesRun() const {
    std::vector<std::string> files;
    for (const auto& e : events)
      if (e.kind == "Update" && e.level == 1) files.push_back(e.caption);
    return files;
  }

  std::vector<ProgressEvent> events;
  std::vector<std::pair<std::string, std::string>> logs;
  int filesStarted = 0;
  int cancelAfterFiles = -1;  // reports a cancel once this many files have started
};

class RecheckingProgress : public RecordingProgress, public IVersionRecheck {
 public:
  bool RecheckVersion() override {
    ++rechecks;
    return recheckPasses;
  }
  bool ConfirmKeepVersion() override {
    ++confirmations;
    return keepVersion;
  }
  bool recheckPasses = true;
  bool keepVersion = false;
  int rechecks = 0;
  int confirmations = 0;
};

// Writes a ZIP of the entries (name with '/' separators -> content) and returns its path.
inline std::string WriteArchive(const testsupport::TempDir& dir, const std::string& fileName,
                                const std::vector<std::pair<std::string, std::string>>& entries,
                                const std::string& password = {}) {
  const std::string path = dir.str() + "/" + fileName;
  platform::zip::Writer writer(path);
  if (!password.empty()) writer.SetPassword(password);
  for (const auto& [name, content] : entries) writer.AddMemory(name, content);
  writer.Commit();
  return path;
}

// An archive's bytes, for the executors that take files in memory.
inline std::string ArchiveBytes(const std::vector<std::pair<std::string, std::string>>& entries) {
  testsupport::TempDir dir;
  return testsupport::ReadFile(WriteArchive(dir, "bytes.zip", entries));
}

}  // namespace tarvix::testing
