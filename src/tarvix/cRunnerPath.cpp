/*
 * Opens a password-protected patch package, reads its settings file and decides whether the
 * connected database may receive the patch. It then creates, through a two-slot factory, the
 * algorithm that runs it. The constructor sets the archive password and the entry size limit, then
 * reads the range, user, version parameter and mode; the mode picks the condition checker.
 * CheckConditions goes through connection, user, project, read-only state, current version, the
 * checker and a full package check, stopping at the first refusal with its text in the messages.
 * The algorithm is made on first use by Algorithm and released by the destructor.
 */
#include "tarvix/cRunnerPath.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/xml_document.h"
#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/uMethod.h"

namespace tarvix {

using shared::Assert;

namespace {

// The project factory makes algorithms for this project only.
bool IsKnownProject(const std::string& projectName) { return UpperText(projectName) == "LNDR"; }

}  // namespace

std::string NoHandlerMessage(int mode) {
  return "Для режиму оновлення \"" + std::to_string(mode) + "\" (TYPE у файлі налаштувань) обробника не передбачено.\r\n";
}

std::string UnknownProjectRefusal(const std::string& projectName) {
  return "Патч призначений для проекту \"" + projectName +
         "\" (PROGRAM_NAME у файлі налаштувань), а ця програма оновлює лише проект LNDR.";
}

namespace {

// The range bounds from the settings file must match this mask. Versions read from the database
// are checked by IsVersionNumber instead, which accepts any number of parts.
const char* const kVersionMask = "[0-99].[0-99].[0-99].[0-99]";

// Numbers parted by dots, each one the version comparison can hold (a version may carry more
// components than the range it is compared with).
bool IsVersionNumber(const std::string& text) {
  // Each part must be 1 to 9 digits, so "10.0.3" passes while "", ".1", "1." and "1..2" fail on an
  // empty part.
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty() || part.size() > 9 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts > 0;
}

// Only spaces are removed; tabs and other whitespace stay.
std::string RemoveSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The quotes are removed only when both ends carry one, so "\"2.1" stays as it is.
std::string Unquote(const std::string& item) {
  if (item.size() >= 2 && item.front() == '"' && item.back() == '"') return item.substr(1, item.size() - 2);
  return item;
}

}  // namespace

// --- condition checkers ---

TBaseVerConditionChecker::TBaseVerConditionChecker(TcRunnerPath* runnerPath) : runnerPath_(runnerPath) {
  Assert(runnerPath_ != nullptr);
}

bool TBaseVerConditionChecker::CheckRange() {
  const std::string current = runnerPath_->CurrentVersion();
  if (CompareVersions(current, runnerPath_->RangeBegin()) >= 0 &&
      CompareVersions(current, runnerPath_->RangeEnd()) <= 0) {
    return true;
  }
  // Nothing has run yet: the operator learns that, and which patch the database needs instead.
  const std::string remedy =
      CompareVersions(current, runnerPath_->RangeBegin()) < 0
          ? "Спершу оновіть базу даних до версії \"" + runnerPath_->RangeBegin() +
                "\" попереднім патчем, потім запустіть цей патч знову."
          : "База даних новіша за цей патч, і він їй не потрібен; для її оновлення потрібен патч, діапазон якого "
            "містить версію \"" + current + "\".";
  runnerPath_->AddMessage("Поточна версія \"" + current + "\" продукту не потрапляє \r\nв діапазон модифікації \"" +
                          runnerPath_->RangeBegin() + " - " + runnerPath_->RangeEnd() +
                          "\".\r\nУ базі даних нічого не змінено. " + remedy);
  return false;
}

// The list is comma-separated, with spaces already removed by ReadSettingsFile. Items may be
// quoted and are compared with the database value case-insensitively as UTF-8. With list
// "\"2.1\",\"2.2\"" and main version 2.2, the second item matches.
bool TExtModuleConditionChecker::CheckMainModule() {
  const std::string mainVersion = runnerPath_->MainProgramVersion();
  const std::string& list = runnerPath_->MainModuleList();
  std::size_t start = 0;
  // A main program without a recorded version is compatible with no list, not even an empty
  // one whose single empty item would equal it.
  while (!mainVersion.empty() && start <= list.size()) {
    // Because the loop allows start == size, a trailing comma yields one last empty item, which
    // can never match a non-empty version.
    const std::size_t comma = list.find(',', start);
    const std::string item =
        Unquote(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (platform::encoding::EqualsIgnoreCaseUtf8(item, mainVersion)) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // This is reached when nothing matched or the main version is empty; the message shows the list
  // as written.
  runnerPath_->AddMessage("Поточна версія (" + mainVersion +
                          ") головного програмного модуля є несумісною.\r\nМодуль потребує версій " + list + ".");
  return false;
}

// --- runner path ---

TcRunnerPath::TcRunnerPath(platform::zip::Reader* archive, const std::string& archiveName,
                           const std::string& packagePassword, shared::IParamServerConnection* connection,
                           IProgressUpdater* progress)
    : archive_(archive), archiveName_(archiveName), connection_(connection), progress_(progress) {
  Assert(archive_ != nullptr, "TcRunnerPath.Create: not Assigned(AzpExtract)\r\n");
  Assert(!archiveName_.empty(), "TcRunnerPath.Create: AArchivName = ''\r\n");
  Assert(!packagePassword.empty(), "TcRunnerPath.Create: APasswod = ''\r\n");
  Assert(connection_ != nullptr, "TcRunnerPath.Create: not Assigned( AIParamServerConnection ) \r\n");
  Assert(progress_ != nullptr);

  // The password and size limit are set before ReadSettingsFile opens the package, which reads the
  // settings entry through them.
  archive_->SetPassword(DeriveArchivePassword(packagePassword));
  archive_->SetEntrySizeLimit(EntrySizeLimit());
  settings_ = std::make_unique<platform::xml::Document>();
  // Mode 2 stays in force when the package has no .INI entry, because ReadSettingsFile returns
  // early. checker_ then stays null and CheckConditions refuses the package.
  mode_ = 2;
  ReadSettingsFile();
}

TcRunnerPath::~TcRunnerPath() {
  try {
    ReleaseAlgorithm(algorithm_);
  } catch (const std::exception&) {
    // Only a factory emptied under a living runner path gets here; nothing is left to release.
  }
}

void TcRunnerPath::ReadSettingsFile() {
  Assert(!archiveName_.empty(), "TcRunnerPath.ReadIniFile: not archiv name\r\n");
  OpenPackage(*archive_, archiveName_);

  const platform::zip::Entry* settingsEntry = nullptr;
  // The first non-directory entry whose extension is ".ini" in any case is taken; any later one is
  // ignored.
  for (const auto& entry : archive_->Entries()) {
    const std::size_t dot = entry.fileName.rfind('.');
    if (!entry.isDirectory() && dot != std::string::npos && UpperText(entry.fileName.substr(dot)) == ".INI") {
      settingsEntry = &entry;
      break;
    }
  }
  if (settingsEntry == nullptr) return;

  settingsFileName_ = settingsEntry->fileName;
  // The size is checked before the entry is read, so the read is bounded by EntrySizeLimit.
  CheckEntrySize(*settingsEntry);
  const std::string text = ReadPackageEntry(*archive_, settingsEntry->index);
  Assert(!text.empty(), "Файл налаштувань порожній\r\n");
  LoadSettingsDocument(*settings_, text, settingsFileName_);

  programName_ = settings_->ValueByPath("PROGRAM_NAME");
  mode_ = ModeOfType(settings_->ValueByPath("TYPE"));
  patchUser_ = settings_->ValueByPath("DATABASE/USER");
  rangeBegin_ = settings_->ValueByPath("VERSION/RANGE/BEGIN");
  Assert(MatchesMask(rangeBegin_, kVersionMask), "\"" + rangeBegin_ + "\" - невірний формат номера версії.\r\n");
  rangeEnd_ = settings_->ValueByPath("VERSION/RANGE/END");
  Assert(MatchesMask(rangeEnd_, kVersionMask), "\"" + rangeEnd_ + "\" - невірний формат номера версії.\r\n");
  updProgramVersion_ = settings_->ValueByPath("UPD_PROGRAM_VERSION");
  versionParamName_ = settings_->ValueByPath("PROG_VER_PARAM_NAME");
  Assert(!versionParamName_.empty(), "Не задано назву параметра, що зберігає номер версії (PROG_VER_PARAM_NAME)\r\n");
  // Only mode 2 reads MODULE and MAIN_MODULE; ProjectName and the mode-2 checker depend on them.
  if (mode_ == 2) {
    module_ = settings_->ValueByPath("MODULE");
    mainModule_ = RemoveSpaces(settings_->ValueByPath("VERSION/MAIN_MODULE"));
  }

  // Modes 0 and 1 leave checker_ null. Any mode other than 0 to 3 fails the Assert, which ends
  // construction.
  switch (mode_) {
    case 2:
      checker_ = std::make_unique<TExtModuleConditionChecker>(this);
      break;
    case 3:
      checker_ = std::make_unique<TMainProgrVerConditionChecker>(this);
      break;
    case 0:
    case 1:
      // No handler exists for these modes; CheckConditions refuses them.
      break;
    default:
      Assert(false, NoHandlerMessage(mode_));
  }
}

// The variable gives megabytes. Absent, empty, non-numeric, trailing text, 0 or more than 2^40 all
// leave 512 MB, which is 536870912 bytes. "64" gives 67108864, and the largest accepted value
// shifts to 2^60, which fits in 64 bits.
std::uint64_t TcRunnerPath::EntrySizeLimit() {
  constexpr std::uint64_t kDefaultMb = 512;
  std::uint64_t mb = kDefaultMb;
  if (const char* text = std::getenv("TARVIX_MAX_ENTRY_MB"); text != nullptr && *text != '\0') {
    std::uint64_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, ec] = std::from_chars(text, end, value);
    if (ec == std::errc() && at == end && value > 0 && value <= (std::uint64_t{1} << 40)) mb = value;
  }
  return mb << 20;
}

void TcRunnerPath::CheckEntrySize(const platform::zip::Entry& entry) const {
  tarvix::CheckEntrySize(*archive_, entry);
}

// The first call's result is cached, whether a refusal text or an empty string, and later calls
// return it without checking again. The current version comes from the database only if no earlier
// read stored it.
std::string TcRunnerPath::CheckPackage() {
  if (packageChecked_) return packageRefusal_;
  try {
    TParamStruct params;
    params.SettingsDocument = settings_.get();
    params.Archive = archive_;
    params.CurrentVersion = currentVersion_.empty() ? CurrentVersion() : currentVersion_;
    params.SettingsFileName = settingsFileName_;
    params.ProjectName = ProjectName();
    CheckPackageContents(params, progress_);
  } catch (const std::exception& e) {
    packageRefusal_ = e.what();
    // An empty exception text is replaced so that the empty string keeps meaning "accepted".
    if (packageRefusal_.empty()) packageRefusal_ = "Assertion failure";
  }
  packageChecked_ = true;
  return packageRefusal_;
}

const std::string& TcRunnerPath::SettingsTable() {
  // The table name is looked up once and reused in every later ReadSetting query.
  if (settingsTable_.empty()) settingsTable_ = TcAlgorithmPatch::FindSettingsTable(connection_->GetSession());
  return settingsTable_;
}

// Runs the query inside RunInSavepoint and takes the first column of the first row, or an empty
// string when no row matches. With failures false, any exception also gives an empty string; with
// true it is rethrown.
std::string TcRunnerPath::ReadSetting(const std::string& settingId, bool failures) {
  std::string value;
  try {
    platform::db::Session& session = connection_->GetSession();
    const std::string table = SettingsTable();
    RunInSavepoint(session, [&] {
      // Asked again between version directories: nothing a script changed may redirect it.
      platform::db::Query query(session, "select pg_catalog.btrim(setting_value) as result from " + table +
                                             " where setting_id operator(pg_catalog.=) :setting_name");
      query.SetVariable("setting_name", settingId);
      query.Execute();
      if (query.RowCount() > 0) value = query.Field(0, 0).AsString();
    });
  } catch (const std::exception&) {
    if (failures) throw;
    // A missing table or any other failure reads as "not recorded", as the block it stands for.
    value.clear();
  }
  return value;
}

std::string TcRunnerPath::CurrentVersion() {
  const std::string where = "параметр " + versionParamName_ + " у таблиці налаштувань dict_setting";
  std::string value;
  try {
    value = ReadSetting(versionParamName_, true);
  } catch (const std::exception& e) {
    // No right to the table, another database, a session ended by the server: the operator must
    // see which, not be told the version is missing.
    std::string reason = e.what();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    throw EVersionUnreadable("Не вдалося прочитати встановлену версію (" + where + ", база даних " +
                             connection_->GetSession().Database() + ").\r\nВідповідь сервера: " + reason);
  }
  Assert(!(mode_ != 2 && value.empty()), "Не вказана версія основної програми\r\n");
  if (value.empty()) value = "0.0.0.0";
  if (!IsVersionNumber(value))
    throw EVersionUnreadable("Встановлена версія \"" + PrintableName(value) + "\" (" + where +
                             ") не є номером версії (числами, розділеними крапками).");
  currentVersion_ = value;
  return value;
}

// Read with failures off, so a missing table or row gives an empty string, and CheckMainModule
// refuses an empty one.
std::string TcRunnerPath::MainProgramVersion() { return ReadSetting("PROGRAM_VERSION"); }

std::string TcRunnerPath::LastMessage() const { return messages_.empty() ? std::string() : messages_.back(); }

// The checks run in order and stop at the first refusal, each adding one message. CurrentVersion
// may throw out of here instead of returning false.
bool TcRunnerPath::CheckConditions() {
  if (!connection_->Connect()) {
    AddMessage("Підключення до бази даних відсутнє");
    return false;
  }
  if (!connection_->IsUser(patchUser_)) {
    AddMessage("Патч призначений для виконання під іншим користувачем");
    return false;
  }
  // Refused here, before anything runs, rather than when the run creates its algorithm.
  if (!IsKnownProject(programName_)) {
    AddMessage(UnknownProjectRefusal(programName_));
    return false;
  }
  // A database read-only by default (or a standby) would fail the first statement of the update.
  {
    platform::db::Query readOnly(connection_->GetSession(),
                                 "select pg_catalog.current_setting('transaction_read_only') as ro, "
                                 "case when pg_catalog.pg_is_in_recovery() then 'yes' else 'no' end as standby");
    readOnly.Execute();
    // The first column is "on" when transactions start read-only; the second column picks the
    // standby wording over the default_transaction_read_only wording.
    if (readOnly.Field(0, 0).AsString() == "on") {
      AddMessage(readOnly.Field(0, 1).AsString() == "yes"
                     ? "Сервер бази даних працює як резервний (лише для читання): оновлення на ньому неможливе."
                     : "База даних " + connection_->GetSession().Database() +
                           " відкривається лише для читання (default_transaction_read_only = on): оновлення неможливе. "
                           "Зверніться до адміністратора бази даних.");
      return false;
    }
  }
  currentVersion_ = CurrentVersion();
  if (!checker_) {
    AddMessage(NoHandlerMessage(mode_));
    return false;
  }
  // The checker adds its own message when it refuses.
  if (!checker_->Check()) return false;
  // A package that cannot run to its end is refused before its first statement.
  const std::string refusal = CheckPackage();
  if (!refusal.empty()) {
    AddMessage(refusal);
    return false;
  }
  return true;
}

// Counts client backends of the patch user in the served database. Only a count of exactly one is
// accepted, which is this session when it runs as that user.
bool TcRunnerPath::IsOnlySession() {
  // Role names are folded to lower case by the server as unquoted identifiers are, so the name
  // from the settings file is compared the same way.
  // Statistics views are read once per transaction; a fresh look is needed every time.
  platform::db::Query(connection_->GetSession(), "select pg_catalog.pg_stat_clear_snapshot()").Execute();
  platform::db::Query query(connection_->GetSession(),
                            "select pg_catalog.count(*) as us from pg_catalog.pg_stat_activity v "
                            "where pg_catalog.lower(v.usename) operator(pg_catalog.=) pg_catalog.lower(:user_name) "
                            "and v.backend_type operator(pg_catalog.=) 'client backend' "
                            // The served database is what the update changes; the same role at
                            // work in another database of the server (a neighbour's update of a
                            // fleet) is not in its way.
                            "and v.datname operator(pg_catalog.=) pg_catalog.current_database()");
  query.SetVariable("user_name", patchUser_);
  query.Execute();
  return query.RowCount() == 1 && query.Field(0, "US").AsInt() == 1;
}

// The algorithm is created on first use; a failed creation fails the Assert. A TcAlgorithmPatch
// gets the settings table found here, so it queries the same table as ReadSetting.
IAlgorithmExecutor& TcRunnerPath::Algorithm() {
  if (algorithm_ == nullptr) {
    Assert(CreateAlgorithm(programName_, this, progress_, algorithm_));
    if (auto* algorithm = dynamic_cast<TcAlgorithmPatch*>(algorithm_)) algorithm->SetSettingsTable(SettingsTable());
  }
  return *algorithm_;
}

void TcRunnerPath::Execute() { Algorithm().Execute(this); }

// A refusal message from CheckConditions counts as an error even when no algorithm exists.
bool TcRunnerPath::HasErrors() {
  if (algorithm_ != nullptr && algorithm_->HasErrors()) return true;
  return !LastMessage().empty();
}

std::string TcRunnerPath::ProjectName() const { return mode_ == 2 ? module_ : programName_; }

// Bits 0 to 4 each fill one field and add one to the count; higher bits are ignored. Mask 31 fills
// all five and returns 5. Bit 2 reads the version from the database again each time.
int TcRunnerPath::FillParams(std::uint8_t mask, TParamStruct& params) {
  int count = 0;
  for (int bit = 0; bit <= 4; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    switch (bit) {
      case 0:
        params.SettingsDocument = settings_.get();
        break;
      case 1:
        params.Archive = archive_;
        break;
      case 2:
        params.CurrentVersion = CurrentVersion();
        break;
      case 3:
        params.SettingsFileName = settingsFileName_;
        break;
      case 4:
        params.ProjectName = ProjectName();
        break;
    }
    ++count;
  }
  return count;
}

// --- project factory ---

namespace {

// A function-local static, so one factory exists per process. created counts creations, not living
// algorithms.
struct ProjectFactory {
  std::array<std::unique_ptr<TcAlgorithmPatch>, 2> slots;
  int created = 0;
};

ProjectFactory& Factory() {
  static ProjectFactory factory;
  return factory;
}

}  // namespace

// The project is checked, all five parameters are filled, and the next slot at index created - 1
// is used. created never falls on release, so a third creation fails the Assert until
// ResetProjectFactoryForTests.
bool CreateAlgorithm(const std::string& projectName, IPatchParamProvider* provider, IProgressUpdater* progress,
                     IAlgorithmExecutor*& algorithm) {
  Assert(provider != nullptr && progress != nullptr);
  Assert(IsKnownProject(projectName), UnknownProjectRefusal(projectName));
  TParamStruct params;
  Assert(provider->FillParams(31, params) > 4);
  ProjectFactory& factory = Factory();
  Assert(factory.created + 1 <= static_cast<int>(factory.slots.size()),
         "кількість створюваних об'єктів має бути не більшою за довжину масиву\r\n");
  ++factory.created;
  auto& slot = factory.slots[static_cast<std::size_t>(factory.created - 1)];
  slot = std::make_unique<TcAlgorithmPatch>(params, progress);
  algorithm = slot.get();
  return algorithm != nullptr;
}

// Finds the slot holding this pointer, destroys it and nulls the caller's pointer. created is not
// lowered, so the freed slot is never reused. A pointer no slot holds, for example after
// ResetProjectFactoryForTests, fails the Assert.
void ReleaseAlgorithm(IAlgorithmExecutor*& algorithm) {
  if (algorithm == nullptr) return;
  ProjectFactory& factory = Factory();
  for (int i = 0; i < factory.created; ++i) {
    auto& slot = factory.slots[static_cast<std::size_t>(i)];
    if (slot && static_cast<IAlgorithmExecutor*>(slot.get()) == algorithm) {
      slot.reset();
      algorithm = nullptr;
      return;
    }
  }
  Assert(false, "Обьект Алгоритм не уничтожен по причине отсутствия его в списке\r\n");
}

// Destroys any living algorithms and sets created back to 0, so the next CreateAlgorithm uses slot
// 0 again.
void ResetProjectFactoryForTests() {
  ProjectFactory& factory = Factory();
  for (auto& slot : factory.slots) slot.reset();
  factory.created = 0;
}

}  // namespace tarvix
