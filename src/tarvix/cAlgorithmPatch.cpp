/*
 * Applies an update package's version directories to the database, each directory as its own
 * transaction. Execute finds the settings table and the session's search_path, reads directory
 * priorities from the settings document, parses the package into version directories once, then
 * runs each directory's files through an executor chosen by file extension, between opening and
 * closing bookkeeping blocks that record the version. A directory with any error is rolled back
 * and ends the run; a clean one is committed. Failure is judged from stopReason_ and the shared
 * TcOraScript error list, and the finishing steps commit or roll back through the last executor
 * used and save the logs.
 */
#include "tarvix/cAlgorithmPatch.h"

#include <charconv>
#include <functional>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/xml_document.h"
#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "tarvix/cPackageCheck.h"
#include "shared/uDebugLog.h"
#include "tarvix/uMethod.h"

namespace tarvix {

using shared::Assert;

namespace {

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string LogName(const std::string& base) { return base + ".txt"; }

const char* const kBookkeepingHeader = "Оновлення довідника";

// A literal that reads the same whatever standard_conforming_strings a script left behind.
std::string SessionProofLiteral(const std::string& text) {
  if (text.find('\\') == std::string::npos) return QuoteLiteral(text);
  std::string escaped;
  for (const char ch : text) {
    if (ch == '\\') escaped += '\\';
    escaped += ch;
  }
  return "E" + QuoteLiteral(escaped);
}

// Doubles every double quote inside the name: my"s becomes "my""s".
std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (const char ch : name) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

// The version rows' upsert: update, else insert (setting_id upper-cased as the system writes it).
std::string UpsertSetting(const std::string& table, const std::string& id, const std::string& value) {
  return "  update " + table + "\r\n     set setting_value = " + value +
         "\r\n   where setting_id operator(pg_catalog.=) " + id +
         ";\r\n\r\n  if not found\r\n  then\r\n    insert into " + table +
         "\r\n      (setting_id, setting_value)\r\n    values\r\n      (pg_catalog.upper(" + id + "), " + value +
         ");\r\n  end if;\r\n";
}

}  // namespace

// A null serviceScriptTable gives an empty service script list, and Execute then skips
// RunServiceScripts.
TcAlgorithmPatch::TcAlgorithmPatch(const TParamStruct& params, IProgressUpdater* progress,
                                   const std::vector<std::string>* serviceScriptTable)
    : document_(params.SettingsDocument),
      archive_(params.Archive),
      currentVersion_(params.CurrentVersion),
      settingsFileName_(params.SettingsFileName),
      projectName_(params.ProjectName),
      progress_(progress),
      serviceScripts_(serviceScriptTable != nullptr ? TcServiceScripts(*serviceScriptTable) : TcServiceScripts()),
      parser_(params.Archive, this) {
  // Each missing parameter throws EAssertionFailed here, so no object is ever built without them.
  Assert(archive_ != nullptr, "TcAlgorithmPatch.Create: not Assigned(Archive)\r\n");
  Assert(!currentVersion_.empty(), "TcAlgorithmPatch.Create: CurrentVersion = ''\r\n");
  Assert(progress_ != nullptr, "TcAlgorithmPatch.Create: not Assigned(Progress)\r\n");
  Assert(document_ != nullptr, "TcAlgorithmPatch.Create: not Assigned(SettingsDocument)\r\n");
  Assert(!settingsFileName_.empty(), "TcAlgorithmPatch.Create: SettingsFileName = ''\r\n");
  Assert(!projectName_.empty(), "TcAlgorithmPatch.Create: ProjectName = ''\r\n");

  // For project name "abc" these are PROGRAM_VERSION_ABC and UPDATE_VERSION_ABC, the setting ids
  // the bookkeeping blocks write.
  programVersionId_ = "PROGRAM_VERSION_" + UpperText(projectName_);
  updateVersionId_ = "UPDATE_VERSION_" + UpperText(projectName_);

  // Keys are upper-case extensions; ExecutorFor upper-cases a file's extension before the lookup.
  executors_["SCRIPT"] = std::make_unique<TcScriptExecutor>();
  executors_["DLL"] = std::make_unique<TcDllExecutor>();
  executors_["RBZ"] = std::make_unique<TcRbzExecutor>();
  executors_["BFB"] = std::make_unique<TcBlobExecutor>();
}

TcAlgorithmPatch::~TcAlgorithmPatch() = default;

// --- priorities ---

void TcAlgorithmPatch::ReadAlgorithm() {
  Assert(document_->IsActive(), "TcAlgorithmPatch: документ налаштувань не відкрито\r\n");
  // Cleared first, so each call reads the document afresh; an ALGORITHM element without children
  // leaves no priorities, and GetPriority then gives 0 for every directory.
  priorities_.clear();
  hasMask_ = false;
  const platform::xml::Node algorithm = document_->DocumentElement().Child("ALGORITHM");
  const std::vector<platform::xml::Node> children = algorithm.Children();
  if (children.empty()) return;

  for (const platform::xml::Node& node : children) {
    // The mask comes from a VER_DIR element (the last one if there are several), and that element
    // is still registered below like any other.
    if (node.IsElement() && UpperText(node.Name()) == "VER_DIR") {
      const auto mask = node.Attribute("MASK");
      Assert(mask.has_value(), "Для елемента VER_DIR не задано атрибут MASK\r\n");
      mask_ = *mask;
      hasMask_ = true;
    }
    RegisterNode(node, "");
  }
  Assert(!priorities_.empty(), "У файлі налаштувань не задано жодного пріоритету\r\n");
  for (const auto& [key, priority] : priorities_) {
    (void)priority;
    // Top-level keys are built from an empty prefix, so only keys under a VER_DIR element start
    // with "\VER_DIR"; any other top-level element fails here.
    Assert(UpperText(key.substr(0, 8)) == "\\VER_DIR",
           "Ключ \"" + key + "\" у файлі налаштувань має починатися з \\VER_DIR\r\n");
  }
}

void TcAlgorithmPatch::RegisterNode(const platform::xml::Node& node, const std::string& prefix) {
  if (node.IsComment()) return;
  std::string path = Trim(prefix);
  // Example: <VER_DIR><V1> 3 </V1></VER_DIR> gives the key "\VER_DIR\V1" with text " 3 "; a text
  // node directly inside an element that has other children gives that element's own path as key.
  if (node.IsElement() && node.HasOnlyTextContent()) {
    DefineKey(path + "\\" + Trim(node.Name()), node.Text());
  } else if (node.IsText()) {
    DefineKey(path, node.Text());
  } else {
    path += "\\" + Trim(node.Name());
    for (const platform::xml::Node& child : node.Children()) RegisterNode(child, path);
  }
}

void TcAlgorithmPatch::DefineKey(const std::string& key, const std::string& text) {
  for (const auto& [existing, priority] : priorities_) {
    (void)priority;
    // Keys are compared ignoring case, so "\VER_DIR\v1" and "\VER_DIR\V1" cannot both be given.
    Assert(!platform::encoding::EqualsIgnoreCaseUtf8(existing, key),
           "Каталог \"" + key + "\" у файлі налаштувань задано більше одного разу\r\n");
  }
  const std::string trimmed = Trim(text);
  int value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // The whole trimmed text must be an int: " 3 " gives 3, while "3a", "1.5" and an empty text
  // throw; -20000 is refused as well.
  const bool converted = !trimmed.empty() && ec == std::errc() && end == trimmed.data() + trimmed.size();
  Assert(converted && value != -20000,
         "Пріоритет каталогу \"" + key + "\" задано в недопустимому форматі: " + text + "\r\n");
  priorities_.emplace_back(key, value);
}

int TcAlgorithmPatch::GetPriority(const std::string& groupDir) {
  if (priorities_.empty() || document_ == nullptr) return 0;
  // Lookup order: the directory's own key first; then, when the name matches the VER_DIR mask, the
  // priority given to "\VER_DIR" itself, or 0 if there is none; any other directory throws.
  const std::string key = "\\VER_DIR\\" + groupDir;
  for (const auto& [name, priority] : priorities_) {
    if (platform::encoding::EqualsIgnoreCaseUtf8(name, key)) return priority;
  }
  if (hasMask_ && MatchesMask(groupDir, mask_)) {
    for (const auto& [name, priority] : priorities_) {
      if (platform::encoding::EqualsIgnoreCaseUtf8(name, "\\VER_DIR")) return priority;
    }
    return 0;
  }
  // Assert(false) always throws EAssertionFailed, so the return below is never reached.
  Assert(false, "Каталог \"" + groupDir + "\", що входить до патча, не вказано у файлі налаштувань\r\n");
  return 0;
}

bool TcAlgorithmPatch::IsServiceScript(const std::string& fileName) {
  Assert(!fileName.empty(), "TcAlgorithmPatch.IsServiceScript: FileName = ''\r\n");
  return serviceScripts_.IsServiceScript(fileName);
}

std::string TcAlgorithmPatch::GetCurrentVersion() {
  Assert(!currentVersion_.empty(), "TcAlgorithmPatch.GetCurrentVersion: CurrentVersion = ''\r\n");
  return currentVersion_;
}

const TVersionDirList& TcAlgorithmPatch::ParseVersionDirs() {
  // Parsed on the first call only, with the settings file itself left out of the directories;
  // every later call returns the cached list.
  if (!parsed_) {
    parser_.Exclude(settingsFileName_);
    parser_.Parse(versionDirs_);
    parsed_ = true;
  }
  return versionDirs_;
}

std::string TcAlgorithmPatch::EntryName(int index) const {
  const auto& entries = archive_->Entries();
  Assert(index >= 0 && static_cast<std::size_t>(index) < entries.size(), "TcAlgorithmPatch.EntryName: Index\r\n");
  return entries[static_cast<std::size_t>(index)].fullName();
}

// --- bookkeeping ---

std::string TcAlgorithmPatch::OpeningBookkeeping(const std::string& version, const std::string& updateId,
                                                 const std::string& table) {
  // Sets the update id's row to the version being installed, inside a DO block quoted by
  // DollarQuote.
  const std::string body =
      "\r\nbegin\r\n" + UpsertSetting(table, SessionProofLiteral(updateId), SessionProofLiteral(version)) + "end;\r\n";
  return "do " + DollarQuote(body) + ";\r\n";
}

std::string TcAlgorithmPatch::ClosingBookkeeping(const std::string& version, const std::string& updateId,
                                                 const std::string& programId, const std::string& table) {
  // Deletes the update id's row and sets the program id's row to the version; both run in the
  // directory's transaction, so Execute's commit or rollback covers them with its files.
  const std::string body = "\r\nbegin\r\ndelete from " + table + " d where d.setting_id operator(pg_catalog.=) " +
                           SessionProofLiteral(updateId) + " ;\r\n\r\n" +
                           UpsertSetting(table, SessionProofLiteral(programId), SessionProofLiteral(version)) +
                           "end;\r\n";
  return "do " + DollarQuote(body) + ";\r\n";
}

std::string TcAlgorithmPatch::FindSettingsTable(platform::db::Session& session) {
  std::string schema;
  // Asks which schema holds dict_setting as the name resolves now, falling back to the current
  // schema; schema stays empty when the query yields no row.
  RunInSavepoint(session, [&] {
    platform::db::Query query(session,
                              "select n.nspname as schema_name from pg_catalog.pg_namespace n "
                              "where n.oid operator(pg_catalog.=) coalesce("
                              "(select c.relnamespace from pg_catalog.pg_class c "
                              "where c.oid operator(pg_catalog.=) pg_catalog.to_regclass('dict_setting')), "
                              "(select s.oid from pg_catalog.pg_namespace s where s.nspname operator(pg_catalog.=) "
                              "pg_catalog.current_schema()))");
    query.Execute();
    if (query.RowCount() > 0) schema = query.Field(0, 0).AsString();
  });
  // With the schema public the result is "public"."dict_setting"; with none found the plain
  // unqualified name is used.
  return schema.empty() ? "dict_setting" : QuoteIdentifier(schema) + ".\"dict_setting\"";
}

// --- running ---

TcBaseExecutor& TcAlgorithmPatch::ExecutorFor(const std::string& kind, TExecutorStream*& stream) {
  Assert(!kind.empty(), "TcAlgorithmPatch.ExecutorFor: Kind = ''\r\n");
  auto found = executors_.find(UpperText(kind));
  // An extension without its own executor runs as a script: "sql" and "txt" both land on SCRIPT.
  if (found == executors_.end()) found = executors_.find("SCRIPT");
  // The script executor always gets the text stream and every other executor shares the one memory
  // stream; each is created on first need and reused, so the next file overwrites its data.
  if (found->first == "SCRIPT") {
    if (!textStream_) textStream_ = std::make_unique<TExecutorStream>(TExecutorStream{TStreamKind::Text, {}});
    stream = textStream_.get();
  } else {
    if (!memoryStream_) memoryStream_ = std::make_unique<TExecutorStream>(TExecutorStream{TStreamKind::Memory, {}});
    stream = memoryStream_.get();
  }
  return *found->second;
}

void TcAlgorithmPatch::ExtractEntry(TExecutorStream& stream, int index, TrExecutorParams& params) {
  Assert(index >= 0, "TcAlgorithmPatch.ExtractEntry: Index < 0\r\n");
  const auto& entries = archive_->Entries();
  Assert(static_cast<std::size_t>(index) < entries.size(), "TcAlgorithmPatch.ExtractEntry: Index out of range\r\n");
  // Cleared before reading, so nothing of the previous file stays in the shared stream if reading
  // the entry throws.
  stream.data.clear();
  params.stream = &stream;
  params.name = entries[static_cast<std::size_t>(index)].fullName();
  stream.data = ReadPackageEntry(*archive_, index);
}

void TcAlgorithmPatch::RunText(const std::string& header, const std::string& text) {
  TExecutorStream* stream = nullptr;
  // Also sets currentExecutor_, so Execute's finishing step commits or rolls back even when only
  // bookkeeping or service scripts ran.
  currentExecutor_ = &ExecutorFor("SCRIPT", stream);
  Assert(stream == textStream_.get(), "TcAlgorithmPatch.RunText: не текстовий потік\r\n");
  stream->data = text;
  currentExecutor_->Execute(TrExecutorParams{stream, header});
}

std::int32_t TcAlgorithmPatch::FileCount(TcVersionFileContainer& container) {
  IPriorIterator& iterator = container.GetIterator();
  std::string groupName;
  const TFileList* files = nullptr;
  std::int32_t count = 0;
  // Sums the files of every group the iterator yields, stopping at an empty key or when Next
  // fails; a group with a null list adds nothing.
  for (std::string key = iterator.First(groupName, files); !key.empty();) {
    if (files != nullptr) count += static_cast<std::int32_t>(files->size());
    std::string nextKey;
    if (!iterator.Next(key, groupName, files, nextKey)) break;
    key = nextKey;
  }
  return count;
}

bool TcAlgorithmPatch::RunVersionDirectory(TcVersionFileContainer& container) {
  IPriorIterator& iterator = container.GetIterator();
  std::string groupName;
  const TFileList* files = nullptr;
  std::string key = iterator.First(groupName, files);
  // An empty directory returns true at once, with no bookkeeping written.
  if (key.empty()) return true;

  TcOraScript& component = TcOraScript::Instance();
  // Statements carry on after a failure, so failures are counted from here as growth of the shared
  // error list.
  const std::size_t errorsBefore = component.Errors().size();
  // Reset for each directory, so RollbackVersionDirectory names only this directory's libraries.
  libraries_.clear();
  const std::string version = VersionOfDirectory(container.Name());
  const std::string target = shared::DatabaseTargetText(component.Session());
  if (!target.empty()) component.AddLog(target);
  RunText(kBookkeepingHeader, OpeningBookkeeping(version, updateVersionId_, settingsTable_));

  bool cancelled = false;
  std::int32_t filesStarted = 0;
  while (!key.empty() && !cancelled) {
    shared::WriteDebugLog(groupName);
    for (std::size_t j = 0; files != nullptr && j < files->size(); ++j) {
      if (progress_->IsCancelled()) {
        cancelled = true;
        break;
      }
      const auto& [fileName, entryIndex] = (*files)[j];
      // The kind is the text after the last dot: "a.b.sql" gives "sql"; a name without a dot, or
      // ending in one, throws.
      const std::size_t dot = fileName.rfind('.');
      std::string kind = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
      Assert(!kind.empty(), "Файл \"" + fileName + "\" не має розширення\r\n");

      TExecutorStream* stream = nullptr;
      TcBaseExecutor& executor = ExecutorFor(kind, stream);
      currentExecutor_ = &executor;
      TrExecutorParams params;
      ExtractEntry(*stream, entryIndex, params);

      // The overall bar moves with every file, not only from one directory to the next.
      TProgressParam overall;
      overall.Low = 0;
      overall.Value = totalSteps_;
      // With directoryFirstStep_ at 5, the third file of the directory puts the bar at 7;
      // filesStarted counts across all groups of the directory.
      overall.Position = directoryFirstStep_ + filesStarted++;
      overall.Level = 0;
      progress_->Start(overall);

      TProgressParam step;
      step.Caption = params.name;
      step.Value = static_cast<std::int32_t>(j);
      step.Level = 1;
      progress_->Update(step);

      // Recorded before it runs, so a library that fails midway is still named in the rollback
      // log.
      if (dynamic_cast<TcDllExecutor*>(&executor) != nullptr) libraries_.push_back(params.name);
      executor.Execute(params);
    }
    std::string nextKey;
    if (!iterator.Next(key, groupName, files, nextKey)) break;
    key = nextKey;
  }
  // The closing block records the version, so it runs only for a directory whose every file ran
  // without a failure; its own failure fails the directory as well.
  // A cancel asked while the last file ran stops the directory before its version is recorded.
  if (cancelled || progress_->IsCancelled() || component.Errors().size() != errorsBefore) return false;
  RunText(kBookkeepingHeader, ClosingBookkeeping(version, updateVersionId_, programVersionId_, settingsTable_));
  return component.Errors().size() == errorsBefore;
}

void TcAlgorithmPatch::RollbackVersionDirectory(const std::string& dirName) {
  TcOraScript& component = TcOraScript::Instance();
  platform::db::Session& session = component.Session();
  if (session.IsBusy()) session.Break();
  session.Rollback();
  // installedVersion_ holds the last committed directory's version, or currentVersion_ when none
  // was committed in this run.
  component.AddLog("Каталог версії " + dirName + " не завершено: усі його зміни відкочено, версію " +
                   VersionOfDirectory(dirName) + " не записано. База даних залишилась на версії " + installedVersion_ +
                   ".");
  // Update libraries work on connections of their own; the rollback above cannot reach them.
  for (const std::string& library : libraries_) {
    component.AddLog("Бібліотека оновлення \"" + library +
                     "\" працювала через власне з'єднання: зафіксовані нею зміни не відкочено.");
  }
}

void TcAlgorithmPatch::RunServiceScripts() {
  // The scripts read the system catalogs by their plain names; a search_path that a script left
  // behind must not put other tables in front of them. They get the one the session started with,
  // for their own transaction only.
  if (!logonSearchPath_.empty()) {
    // The third argument true makes the setting local to the current transaction, as the comment
    // above requires.
    platform::db::Query restore(TcOraScript::Instance().Session(),
                                "select pg_catalog.set_config('search_path', :path, true)");
    restore.SetVariable("path", logonSearchPath_);
    restore.Execute();
  }
  std::unique_ptr<IScriptIterator> iterator = serviceScripts_.GetIterator();
  // The first script runs before HasMore is asked, so the iterator must hold at least one; Execute
  // calls this only when Count() is above 0. A cancel is checked before each script.
  iterator->First();
  while (true) {
    if (progress_->IsCancelled()) break;
    RunText(iterator->CurrentName(), iterator->CurrentScript());
    if (!iterator->HasMore()) break;
    iterator->Next();
  }
}

bool TcAlgorithmPatch::RunFailed() const {
  const TcOraScript* component = TcOraScript::Existing();
  // A stop reason, or any error on the component when one exists, marks the run as failed.
  return !stopReason_.empty() || (component != nullptr && !component->Errors().empty());
}

bool TcAlgorithmPatch::HasErrors() { return RunFailed(); }

void TcAlgorithmPatch::Execute(IPatchParamProvider* /*provider*/) {
  TcOraScript& component = TcOraScript::Instance();
  // Resets the per-run state so Execute can be called again; settingsTable_ and the parsed
  // directories are kept from an earlier call.
  stopReason_.clear();
  processedIndex_ = 0;
  completed_ = false;
  installedVersion_ = currentVersion_;

  try {
    // Before the first script can change what the name resolves to.
    if (settingsTable_.empty()) settingsTable_ = FindSettingsTable(component.Session());
    {
      platform::db::Query path(component.Session(), "select pg_catalog.current_setting('search_path')");
      path.Execute();
      // Saved before any script runs, for RunServiceScripts to restore.
      logonSearchPath_ = path.Field(0, 0).AsString();
    }
    ReadAlgorithm();
    const TVersionDirList& dirs = ParseVersionDirs();
    for (const std::string& warning : parser_.Warnings()) component.AddLog(warning);

    std::vector<std::int32_t> firstSteps;
    totalSteps_ = 0;
    // Each directory takes its files plus one step, and one more is added after the loop:
    // directories of 3 and 2 files get first steps 0 and 4 and a total of 8.
    for (const auto& dir : dirs) {
      firstSteps.push_back(totalSteps_);
      totalSteps_ += FileCount(*dir.second) + 1;
    }
    ++totalSteps_;
    TProgressParam start;
    start.Low = 0;
    start.Value = totalSteps_;
    start.Position = 0;
    start.Level = 0;
    progress_->Start(start);

    IVersionRecheck* recheck = QueryVersionRecheck(progress_);
    bool stopped = false;
    bool directoryFailed = false;
    for (std::size_t i = 0; i < dirs.size() && !stopped; ++i) {
      processedIndex_ = static_cast<int>(i);
      if (progress_->IsCancelled()) break;
      // The first directory is never rechecked; a failed recheck stops the run before the next
      // directory starts.
      if (i > 0 && recheck != nullptr && !recheck->RecheckVersion()) {
        // Either answer stops the update with directories left unrun, so the run has failed:
        // the answer only decides (through the backup mode) whether the backup is restored.
        recheck->ConfirmKeepVersion();
        stopReason_ = kStopKeepVersion;
        component.AddError(stopReason_);
        stopped = true;
        break;
      }
      directoryFirstStep_ = firstSteps[i];
      TProgressParam step;
      step.Caption = dirs[i].first;
      step.Value = directoryFirstStep_;
      step.Level = 0;
      progress_->Update(step);

      // A version directory is one transaction: its statements carry on after a failure so
      // that every failure is listed, but a directory with any failure leaves nothing behind,
      // and later directories, which build on it, do not run.
      bool complete = false;
      try {
        complete = RunVersionDirectory(*dirs[i].second);
      } catch (const std::exception& e) {
        // The same end as for a failed statement, so that the directory's log says what was undone.
        stopReason_ = *e.what() != '\0' ? e.what() : "Assertion failure";
        component.AddError(stopReason_);
      }
      // complete stays false after an exception, so a directory that threw is rolled back like one
      // with a failed statement.
      if (!complete) {
        RollbackVersionDirectory(dirs[i].first);
        directoryFailed = true;
      }
      // Saved under the directory's name plus ".txt" even after a rollback, then cleared for the
      // next directory.
      progress_->SaveLog(LogName(dirs[i].first), component.RunLogText());
      component.ClearRunLog();
      if (directoryFailed) break;
      component.Session().Commit();
      // Advanced only after the commit, so a later rollback message names the version actually
      // left in the database.
      installedVersion_ = VersionOfDirectory(dirs[i].first);
      // True only once the last directory has committed; the finishing steps then ignore a late
      // cancel.
      completed_ = i + 1 == dirs.size();
    }
    // Service scripts run only when every directory committed cleanly, no error is recorded and no
    // cancel is pending.
    if (!stopped && !directoryFailed && serviceScripts_.Count() > 0 && !RunFailed() && !progress_->IsCancelled()) {
      RunServiceScripts();
      progress_->SaveLog(LogName("ServiceScripts"), component.RunLogText());
      component.ClearRunLog();
    }
  } catch (const std::exception& e) {
    // The text only marks the run as failed; it goes to the error list so that support sees it.
    stopReason_ = e.what();
    if (stopReason_.empty()) stopReason_ = "Assertion failure";
    component.AddError(stopReason_);
  }

  // Every finishing step runs even when an earlier one fails (a deferred constraint at commit, a
  // lost connection, an error archive that cannot be written); a failed commit or rollback marks
  // the run as failed. The first error reaches the caller afterwards.
  std::exception_ptr finishError;
  // Each finishing step runs in its own try, so one failure does not skip the rest; only the first
  // exception is kept for rethrowing.
  const auto step = [&](const std::function<void()>& body) {
    try {
      body();
    } catch (const std::exception& e) {
      component.AddError(e.what());
      if (!finishError) finishError = std::current_exception();
    }
  };
  // Null when no executor ever ran, e.g. when the run failed before its first statement; then
  // there is nothing to commit or roll back.
  if (currentExecutor_ != nullptr) {
    const bool failed = RunFailed();
    // Once every directory is committed a cancel has nothing left to undo.
    if (failed || (progress_->IsCancelled() && !completed_)) {
      // Taken before the rollback, so the saved log is the run log as it stood when the run ended.
      const std::string runLog = component.RunLogText();
      step([&] { currentExecutor_->Rollback(failed ? kRollbackFailed : kRollbackCancelled); });
      step([&] { progress_->SaveLog(LogName("ServiceScripts"), runLog); });
    } else {
      step([&] { currentExecutor_->Commit(); });
    }
  }
  // The error list is saved in every outcome, empty or not.
  step([&] { progress_->SaveLog(LogName("ErrantScripts"), component.ErrorText()); });
  component.ClearRunLog();
  // Finish receives the index of the directory the loop last reached.
  step([&] { progress_->Finish(processedIndex_); });
  if (finishError) std::rethrow_exception(finishError);
}

}  // namespace tarvix
