/*
 * Prepares and runs the database checks of the verification library. PrepareChecks finds this
 * module's file, writes two of its payloads next to it, loads them into checkRows_ and removes
 * them again. It then binds the check statement to the session given by SetSession and connects.
 * RunChecks reads the program version and runs, one at a time, the SQL of every row whose
 * PROG_VERSION equals it. A check that does not pass explicitly throws. CancelRunning reaches the
 * running session through file-level state guarded by a mutex.
 */
#include "verifier/cVerifier.h"

#include <dlfcn.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/resources.h"
#include "shared/libDialogs.h"

namespace verifier {
namespace {

namespace fs = std::filesystem;
namespace db = platform::db;

constexpr const char* kRowsFile = "xml_verifier.xml";
constexpr const char* kTransformFile = "transform_file.xtr";

// The statement reads a text setting; one with letters in it fails in the cast, and that
// error is the caller's to report.
constexpr const char* kVersionSql =
    "select coalesce((select replace(setting_value, '.', '')::integer from dict_setting "
    "where setting_id = 'PROGRAM_VERSION_LNDR'), -1) as result";

// Removes the extracted files when loading is over, however it ended.
class TExtractedFiles {
 public:
  explicit TExtractedFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  ~TExtractedFiles() {
    for (const std::string& path : paths_) platform::fs::RemoveFile(path);
  }
  TExtractedFiles(const TExtractedFiles&) = delete;
  TExtractedFiles& operator=(const TExtractedFiles&) = delete;

 private:
  std::vector<std::string> paths_;
};

}  // namespace

// dladdr on a function of this code gives the file of the module that holds it. When that name is
// empty or is not a regular file, the running program's path from /proc/self/exe is used instead.
std::string OwnModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    std::error_code ec;
    const fs::path path = fs::absolute(info.dli_fname, ec);
    if (!ec && fs::is_regular_file(path, ec)) return path.string();
  }
  // The main program's own entry may carry no usable name.
  return fs::read_symlink("/proc/self/exe").string();
}

TcVerifier::TcVerifier() = default;

TcVerifier::~TcVerifier() = default;

void TcVerifier::SetSession(const TVerifierSession* session) {
  // A null session leaves any earlier logon in place. The session object is created once and
  // reused, and null logon values become empty text.
  if (session == nullptr) return;
  if (!session_) session_ = std::make_unique<db::Session>();
  auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
  session_->SetLogon(text(session->user), text(session->password), text(session->database));
}

void TcVerifier::SetOnCheckResult(TCheckResultEvent handler) { onCheckResult_ = std::move(handler); }

void TcVerifier::PrepareChecks() {
  const fs::path folder = fs::path(OwnModulePath()).parent_path();
  {
    // Both files are removed at the end of this block, after Load has read them, even when
    // extracting or loading throws part way through.
    TExtractedFiles extracted({(folder / kRowsFile).string(), (folder / kTransformFile).string()});
    const std::string rows = ExtractResource(kRowsFile);
    const std::string transform = ExtractResource(kTransformFile);
    // ExtractResource answers empty when the written file is not found afterwards, and that case
    // is reported here by file name.
    if (rows.empty() || transform.empty()) {
      throw std::runtime_error("Файл " + std::string(rows.empty() ? kRowsFile : kTransformFile) + " не знайдено в " +
                               folder.string());
    }
    checkRows_.Load(platform::fs::ReadFile(rows), platform::fs::ReadFile(transform));
  }
  // Both fields must be declared. The set is cleared first, so a later RunChecks finds it empty
  // and does nothing.
  for (const char* field : {"SQL", "PROG_VERSION"}) {
    if (checkRows_.FieldIndex(field) < 0) {
      checkRows_.Clear();
      throw TCheckRowsError("Поле '" + std::string(field) + "' не знайдено в рядках перевірок");
    }
  }

  if (!session_) throw std::runtime_error("Невизначена сесія для датасету верифікації");
  // One statement is made here and reused by every RunCheck. It is created before the session
  // connects.
  checkStatement_ = std::make_unique<db::Query>(*session_);
  if (!session_->IsConnected()) session_->Connect();
}

namespace {

// The session of the checks running now, for CancelRunning from another thread.
std::mutex runningMutex;
db::Session* runningSession = nullptr;
std::atomic<bool> cancelRequested{false};

constexpr const char* kCancelled = "Перевірки бази даних скасовано: оновлення не виконується.";

class TRunningChecks {
 public:
  explicit TRunningChecks(db::Session& session) {
    std::lock_guard lock(runningMutex);
    runningSession = &session;
    // Each run starts with no cancel request, so a request made between runs is dropped.
    cancelRequested = false;
  }
  ~TRunningChecks() {
    std::lock_guard lock(runningMutex);
    // The pointer is cleared under the mutex, so CancelRunning never calls Break on a session
    // whose run has ended.
    runningSession = nullptr;
  }
  TRunningChecks(const TRunningChecks&) = delete;
  TRunningChecks& operator=(const TRunningChecks&) = delete;
};

}  // namespace

void TcVerifier::CancelRunning() {
  std::lock_guard lock(runningMutex);
  if (runningSession == nullptr) return;
  // The flag is set before Break, so RunCheck, on seeing the database error that Break causes,
  // reports the cancel instead.
  cancelRequested = true;
  runningSession->Break();
}

void TcVerifier::RunChecks() {
  if (checkRows_.IsEmpty()) return;
  const int version = GetProgramVersion();
  // The version query gives -1 when the setting row is absent; a version such as 1.2.3 reads as
  // 123.
  if (version == -1) {
    WarnNoVersion();
    return;
  }
  RunChecksOf(version);
}

void TcVerifier::WarnNoVersion() {
  shared::ShowMessageDlg("В базі даних відсутня інформація про версію програми", shared::TMsgDlgKind::Warning,
                         shared::Buttons({shared::TMsgDlgButtonKind::OK}));
}

void TcVerifier::RunChecksOf(int version) {
  if (!session_) throw std::runtime_error("Невизначена сесія для датасету верифікації");
  const TRunningChecks running(*session_);
  char filter[64];
  // For example, version 123 gives prog_version = 123 with a trailing space; Filter trims the
  // space and compares as integers.
  std::snprintf(filter, sizeof filter, "prog_version = %d ", version);
  const bool named = checkRows_.FieldIndex("ID") >= 0;
  for (const std::size_t row : checkRows_.Filter(filter)) {
    // Cancel is also checked between checks, so a request that arrives just after a check passes
    // stops the next one from starting.
    if (cancelRequested) throw std::runtime_error(kCancelled);
    // Without an ID field, a check is named by its 1-based row number, so the first row is check
    // 1.
    RunCheck(checkRows_.Value(row, "SQL"), named ? checkRows_.Value(row, "ID") : std::to_string(row + 1));
  }
}

int TcVerifier::GetProgramVersion() {
  if (!session_) throw std::runtime_error("Невизначена сесія для датасету верифікації");
  db::Query query(*session_, kVersionSql);
  query.DeclareOutput("RESULT");
  query.Execute();
  return static_cast<int>(query.GetVariable("RESULT").AsInt());
}

void TcVerifier::RunCheck(const std::string& sql, const std::string& id) {
  if (!checkStatement_) throw std::runtime_error("Датасет верифікацій не ініціалізовано");
  checkStatement_->SetSql(sql);
  try {
    checkStatement_->Execute();
  } catch (const db::Error&) {
    if (cancelRequested) throw std::runtime_error(kCancelled);
    throw;
  }
  // Only an explicit pass lets the update go on: a check that says nothing has not passed.
  const auto refuse = [&id](const std::string& what) {
    throw TCheckRefused("Перевірка " + id + " " + what + ", а не result = 0 (пройдено) чи пояснення невідповідності; " +
                        "оновлення не виконується.");
  };
  const db::Query& answer = *checkStatement_;
  // refuse always throws, so no line after a refusing call runs. Only the first row of the answer
  // is read.
  if (answer.RowCount() == 0) refuse("не повернула жодного рядка");
  const int resultColumn = answer.FieldIndex("result");
  if (resultColumn < 0) refuse("повернула рядок без стовпця result");
  const db::Value result = answer.Field(0, resultColumn);
  std::optional<std::int64_t> code;
  // result passes as an integer, or as text that is exactly an integer. Text '0' passes, while
  // '0.0' or ' 0' is refused.
  if (result.GetKind() == db::Value::Kind::Integer) {
    code = result.AsInt();
  } else if (result.GetKind() == db::Value::Kind::Text) {
    const std::string text = result.AsString();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) code = value;
  }
  if (result.IsNull()) refuse("повернула result = NULL");
  if (!code) refuse("повернула result = '" + result.AsString() + "'");
  if (*code == 0) return;
  const int dataColumn = answer.FieldIndex("res_data");
  const std::string explanation = dataColumn < 0 ? std::string() : answer.Field(0, dataColumn).AsString();
  // A non-zero code needs a res_data that is not blank. For example, result 3 with res_data '  '
  // is refused. Otherwise the explanation goes to the result handler, and the run continues.
  if (explanation.find_first_not_of(" \t\r\n") == std::string::npos) {
    refuse("повернула result = " + std::to_string(*code) + " без пояснення в res_data");
  }
  if (onCheckResult_) onCheckResult_(explanation);
}

std::string TcVerifier::ExtractResource(const std::string& fileName) {
  const fs::path module = OwnModulePath();
  // The payload key is the lower-cased stem, so xml_verifier.xml is looked up as xml_verifier. A
  // missing payload is named upper-cased in the error.
  const std::string name = fs::path(fileName).stem().string();
  const auto payloads = platform::resources::ReadPayloads(module.string());
  const auto payload = payloads.find(platform::encoding::LowerAscii(name));
  if (payload == payloads.end()) {
    throw std::runtime_error("Ресурс " + platform::encoding::UpperAscii(name) + " не знайдено в " + module.string());
  }
  const std::string target = (module.parent_path() / fileName).string();
  // The payload is written next to the module. That is the same folder PrepareChecks names for
  // removal.
  platform::fs::WriteFile(target, payload->second);
  return platform::fs::FileExists(target) ? target : std::string();
}

}  // namespace verifier
