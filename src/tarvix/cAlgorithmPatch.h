#pragma once
// The algorithm of one patch run: reads the group priorities from the settings document, has
// the archive parsed into version directories, runs every file through the executor of its
// kind, records the versions in dict_setting, runs the service scripts and ends with commit or
// rollback, handing the logs to the progress object.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarvix/cParseArchiv.h"
#include "tarvix/cPatchExecIntf.h"
#include "tarvix/cTVXExecutor.h"
#include "tarvix/cTVXServiceScript.h"

namespace platform::xml {
class Document;
class Node;
}  // namespace platform::xml
namespace platform::db {
class Session;
}

namespace tarvix {

// Filled by the runner path for the algorithm; pointers are not owned.
struct TParamStruct {
  platform::xml::Document* SettingsDocument = nullptr;
  const platform::zip::Reader* Archive = nullptr;
  std::string CurrentVersion;
  std::string SettingsFileName;
  std::string ProjectName;
};

class IPatchParamProvider {
 public:
  static constexpr const char* kGuid = "{86CE17D4-1DBA-418A-9071-17AED578EB43}";
  virtual ~IPatchParamProvider() = default;
  // Fills one field per bit set in mask (bit 0 document, 1 archive, 2 current version,
  // 3 settings file name, 4 project name) and answers how many were filled.
  virtual int FillParams(std::uint8_t mask, TParamStruct& params) = 0;
};

class IAlgorithmExecutor {
 public:
  virtual ~IAlgorithmExecutor() = default;
  // provider is not used.
  virtual void Execute(IPatchParamProvider* provider) = 0;
  // The stop reason is set or the error list is not empty.
  virtual bool HasErrors() = 0;
  // Every version directory of the last Execute ran and was committed: a cancel asked after
  // that found nothing left to stop.
  virtual bool Completed() const { return false; }
};

class TcAlgorithmPatch : public IAlgorithmExecutor, public IPriorityChecker {
 public:
  static constexpr const char* kStopKeepVersion = "Зупинка оновлення для виправлення помилок";
  static constexpr const char* kRollbackFailed = "Модифікація пройшла з помилками ";
  static constexpr const char* kRollbackCancelled = "Модифікація припинена користувачем";

  // Every field of params and the progress are required (internal consistency errors, in the
  // order archive, current version, progress, document, settings file name, project name).
  // serviceScriptTable replaces the built-in maintenance scripts (same form as ServiceScriptTable()).
  TcAlgorithmPatch(const TParamStruct& params, IProgressUpdater* progress,
                   const std::vector<std::string>* serviceScriptTable = nullptr);
  ~TcAlgorithmPatch() override;

  void Execute(IPatchParamProvider* provider) override;
  bool HasErrors() override;

  int GetPriority(const std::string& groupDir) override;
  int GetVersionDirLevel() override { return 1; }
  bool IsServiceScript(const std::string& fileName) override;
  std::string GetCurrentVersion() override;

  // The steps before the first file, for a run and for a dry listing: the priority table from
  // the ALGORITHM element, then the version directories newer than the installed version.
  void ReadAlgorithm();
  const TVersionDirList& ParseVersionDirs();
  // Package files skipped for carrying a service script's name, one line each.
  const std::vector<std::string>& ParseWarnings() const { return parser_.Warnings(); }
  // Full name (path and file name) of an archive entry.
  std::string EntryName(int index) const;

  const std::string& ProgramVersionId() const { return programVersionId_; }
  const std::string& UpdateVersionId() const { return updateVersionId_; }
  const std::string& StopReason() const { return stopReason_; }
  bool Completed() const override { return completed_; }
  // The version the database holds after the last Execute: the installed one, or the version of
  // the last directory that completed and was committed.
  const std::string& InstalledVersion() const { return installedVersion_; }
  const std::vector<std::pair<std::string, int>>& PriorityTable() const { return priorities_; }

  // The bookkeeping texts run before and after a version directory; values are quoted, table is
  // the settings table as FindSettingsTable names it. They name every object and operator with
  // its schema, so that what a script did to its session (search_path, a dict_setting of its own)
  // cannot redirect them.
  static std::string OpeningBookkeeping(const std::string& version, const std::string& updateId,
                                        const std::string& table);
  static std::string ClosingBookkeeping(const std::string& version, const std::string& updateId,
                                        const std::string& programId, const std::string& table);

  // dict_setting with the schema it resolves to on the session as it is now (before any script
  // ran), or with the schema a new table would be created in when there is none; both quoted as
  // identifiers. Just "dict_setting" when the session has no schema at all.
  static std::string FindSettingsTable(platform::db::Session& session);
  // The settings table the run's bookkeeping names; found on the script component's session at
  // the start of Execute when none is given.
  void SetSettingsTable(std::string table) { settingsTable_ = std::move(table); }
  const std::string& SettingsTable() const { return settingsTable_; }

 private:
  void RegisterNode(const platform::xml::Node& node, const std::string& prefix);
  void DefineKey(const std::string& key, const std::string& text);
  TcBaseExecutor& ExecutorFor(const std::string& kind, TExecutorStream*& stream);
  void ExtractEntry(TExecutorStream& stream, int index, TrExecutorParams& params);
  void RunText(const std::string& header, const std::string& text);
  static std::int32_t FileCount(TcVersionFileContainer& container);
  // True when every file and the closing bookkeeping ran without a failure; nothing is committed.
  bool RunVersionDirectory(TcVersionFileContainer& container);
  // Rolls the directory's transaction back and says so in its log.
  void RollbackVersionDirectory(const std::string& dirName);
  void RunServiceScripts();
  bool RunFailed() const;

  platform::xml::Document* document_;
  const platform::zip::Reader* archive_;
  std::string currentVersion_;
  std::string settingsFileName_;
  std::string projectName_;
  IProgressUpdater* progress_;

  std::string programVersionId_;
  std::string updateVersionId_;
  std::vector<std::pair<std::string, int>> priorities_;
  std::string mask_;
  bool hasMask_ = false;
  TcServiceScripts serviceScripts_;
  TcParseArchiv parser_;
  TVersionDirList versionDirs_;
  bool parsed_ = false;
  std::map<std::string, std::unique_ptr<TcBaseExecutor>> executors_;
  std::unique_ptr<TExecutorStream> textStream_;
  std::unique_ptr<TExecutorStream> memoryStream_;
  TcBaseExecutor* currentExecutor_ = nullptr;
  std::string stopReason_;
  int processedIndex_ = 0;
  bool completed_ = false;
  // The overall bar counts steps: each file, and each directory's closing; and one for the end.
  std::int32_t totalSteps_ = 0;
  std::int32_t directoryFirstStep_ = 0;
  std::string installedVersion_;
  std::string settingsTable_;
  std::string logonSearchPath_;         // before the first script; the maintenance scripts run with it
  std::vector<std::string> libraries_;  // update libraries run in the current directory
};

}  // namespace tarvix
