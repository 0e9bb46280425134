#pragma once
// The engine's face towards the patch window: opens the patch archive, reads its settings file,
// answers whether the patch may run against the connected database, and runs the algorithm
// created by the project factory.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarvix/cAlgorithmPatch.h"

namespace shared {
class IParamServerConnection;
}
namespace platform::xml {
class Document;
}
namespace platform::zip {
class Reader;
struct Entry;
}  // namespace platform::zip

namespace tarvix {

class TcRunnerPath;

// Refusals of a settings file that this program cannot run, shared with the package builder.
std::string NoHandlerMessage(int mode);
std::string UnknownProjectRefusal(const std::string& projectName);

// The installed version could not be read, or what is recorded is no version. Nothing has run;
// the text names the setting, the table and the server's reason.
class EVersionUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IVersionConditionChecker {
 public:
  virtual ~IVersionConditionChecker() = default;
  virtual bool Check() = 0;
};

class TBaseVerConditionChecker : public IVersionConditionChecker {
 public:
  // A null runner path is an internal consistency error.
  explicit TBaseVerConditionChecker(TcRunnerPath* runnerPath);
  virtual bool CheckRange();

 protected:
  TcRunnerPath* runnerPath_;
};

// Mode 3: the main program itself.
class TMainProgrVerConditionChecker : public TBaseVerConditionChecker {
 public:
  using TBaseVerConditionChecker::TBaseVerConditionChecker;
  bool Check() override { return CheckRange(); }
};

// Mode 2: an add-on module, which also needs a compatible main program.
class TExtModuleConditionChecker : public TBaseVerConditionChecker {
 public:
  using TBaseVerConditionChecker::TBaseVerConditionChecker;
  bool Check() override { return CheckMainModule() && CheckRange(); }
  bool CheckMainModule();
};

class TcRunnerPath : public IPatchParamProvider {
 public:
  // archive: the window's reader, opened here with the password derived from packagePassword;
  // neither it, the connection nor the progress is owned.
  TcRunnerPath(platform::zip::Reader* archive, const std::string& archiveName, const std::string& packagePassword,
               shared::IParamServerConnection* connection, IProgressUpdater* progress);
  ~TcRunnerPath() override;
  TcRunnerPath(const TcRunnerPath&) = delete;
  TcRunnerPath& operator=(const TcRunnerPath&) = delete;

  // False when the patch may not run; the reason is then LastMessage().
  bool CheckConditions();
  std::string TargetVersion() const { return rangeEnd_; }
  std::string LastMessage() const;
  bool IsOnlySession();
  void Execute();
  bool HasErrors();
  // The algorithm committed every version directory of its run.
  bool Completed() const { return algorithm_ != nullptr && algorithm_->Completed(); }

  // The installed version of what this patch updates; "0.0.0.0" when not recorded (mode 2).
  // Throws EVersionUnreadable when it cannot be read or is no version number.
  std::string CurrentVersion();
  std::string ProjectName() const;
  std::string VersionParamName() const { return versionParamName_; }
  void AddMessage(const std::string& text) { messages_.push_back(text); }

  int FillParams(std::uint8_t mask, TParamStruct& params) override;

  // Settings read from the archive.
  std::uint8_t Mode() const { return mode_; }
  const std::string& ProgramName() const { return programName_; }
  const std::string& PatchUser() const { return patchUser_; }
  const std::string& RangeBegin() const { return rangeBegin_; }
  const std::string& RangeEnd() const { return rangeEnd_; }
  const std::string& MainModuleList() const { return mainModule_; }
  const std::string& SettingsFileName() const { return settingsFileName_; }
  // The main program's version (setting PROGRAM_VERSION), empty when not recorded.
  std::string MainProgramVersion();
  // Creates the algorithm (as Execute does) without running it, for a dry listing.
  IAlgorithmExecutor& Algorithm();

  // The largest declared size of an archive entry that is unpacked: TARVIX_MAX_ENTRY_MB
  // megabytes, 512 when the variable is unset or not a positive number.
  static std::uint64_t EntrySizeLimit();
  // Elements nested deeper in the settings file refuse the package.
  static constexpr std::size_t kMaxSettingsDepth = 64;
  // Checks the whole package before anything runs: declared sizes, every entry's checksum, the
  // settings file's nesting, the priorities and the version directories as the algorithm reads
  // them. Answers the refusal, empty when the package may run; the result is kept.
  std::string CheckPackage();

 private:
  void ReadSettingsFile();
  void CheckEntrySize(const platform::zip::Entry& entry) const;
  // The setting's value, empty when no row holds it. With failures, a failure to read (no
  // table, no right, a lost session) throws with the server's reason; otherwise it reads as
  // not recorded.
  std::string ReadSetting(const std::string& settingId, bool failures = false);
  // dict_setting with its schema, found on the first read (right after the logon, before any
  // script) and kept for the run.
  const std::string& SettingsTable();

  platform::zip::Reader* archive_;
  std::string archiveName_;
  shared::IParamServerConnection* connection_;
  IProgressUpdater* progress_;
  std::vector<std::string> messages_;
  std::unique_ptr<platform::xml::Document> settings_;
  std::string settingsFileName_;
  std::uint8_t mode_ = 2;
  std::string programName_;
  std::string module_;
  std::string mainModule_;
  std::string patchUser_;
  std::string rangeBegin_;
  std::string rangeEnd_;
  std::string updProgramVersion_;
  std::string versionParamName_;
  std::string currentVersion_;
  std::unique_ptr<IVersionConditionChecker> checker_;
  IAlgorithmExecutor* algorithm_ = nullptr;
  bool packageChecked_ = false;
  std::string packageRefusal_;
  std::string settingsTable_;
};

// The project factory: at most two algorithm objects in a process's lifetime.
bool CreateAlgorithm(const std::string& projectName, IPatchParamProvider* provider, IProgressUpdater* progress,
                     IAlgorithmExecutor*& algorithm);
void ReleaseAlgorithm(IAlgorithmExecutor*& algorithm);
// Empties the factory's slots and count. Only for test programs, which run many updates in
// one process; the patch program never calls it.
void ResetProjectFactoryForTests();

}  // namespace tarvix
