#include "verifier/cVerifier.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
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
  if (session == nullptr) return;
  if (!session_) session_ = std::make_unique<db::Session>();
  auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
  session_->SetLogon(text(session->user), text(session->password), text(session->database));
}

void TcVerifier::SetOnCheckResult(TCheckResultEvent handler) { onCheckResult_ = std::move(handler); }

void TcVerifier::PrepareChecks() {
  const fs::path folder = fs::path(OwnModulePath()).parent_path();
  {
    TExtractedFiles extracted({(folder / kRowsFile).string(), (folder / kTransformFile).string()});
    const std::string rows = ExtractResource(kRowsFile);
    const std::string transform = ExtractResource(kTransformFile);
    if (rows.empty() || transform.empty()) {
      throw std::runtime_error("Файл " + std::string(rows.empty() ? kRowsFile : kTransformFile) + " не знайдено в " +
                               folder.string());
    }
    checkRows_.Load(platform::fs::ReadFile(rows), platform::fs::ReadFile(transform));
  }
  for (const char* field : {"SQL", "PROG_VERSION"}) {
    if (checkRows_.FieldIndex(field) < 0) {
      checkRows_.Clear();
      throw TCheckRowsError("Field '" + std::string(field) + "' not found");
    }
  }

  if (!session_) throw std::runtime_error("Невизначена сесія для датасету верифікації");
  checkStatement_ = std::make_unique<db::Query>(*session_);
  if (!session_->IsConnected()) session_->Connect();
  checkStatement_->DeclareOutput("RESULT");
  checkStatement_->DeclareOutput("RES_DATA");
}

void TcVerifier::RunChecks() {
  if (checkRows_.IsEmpty()) return;
  const int version = GetProgramVersion();
  if (version == -1) {
    shared::ShowMessageDlg("В базі даних відсутня інформація про версію програми", shared::TMsgDlgKind::Warning,
                           shared::Buttons({shared::TMsgDlgButtonKind::OK}));
    return;
  }
  char filter[64];
  std::snprintf(filter, sizeof filter, "prog_version = %d ", version);
  for (const std::size_t row : checkRows_.Filter(filter)) RunCheck(checkRows_.Value(row, "SQL"));
}

int TcVerifier::GetProgramVersion() {
  if (!session_) throw std::runtime_error("Невизначена сесія для датасету верифікації");
  db::Query query(*session_, kVersionSql);
  query.DeclareOutput("RESULT");
  query.Execute();
  return static_cast<int>(query.GetVariable("RESULT").AsInt());
}

void TcVerifier::RunCheck(const std::string& sql) {
  if (!checkStatement_) throw std::runtime_error("Датасет верифікацій не ініціалізовано");
  checkStatement_->SetSql(sql);
  checkStatement_->Execute();
  const db::Value result = checkStatement_->GetVariable("RESULT");
  if (!result.IsNull() && result.AsInt() == 0) return;
  if (onCheckResult_) onCheckResult_(checkStatement_->GetVariable("RES_DATA").AsString());
}

std::string TcVerifier::ExtractResource(const std::string& fileName) {
  const fs::path module = OwnModulePath();
  const std::string name = fs::path(fileName).stem().string();
  const auto payloads = platform::resources::ReadPayloads(module.string());
  const auto payload = payloads.find(platform::encoding::LowerAscii(name));
  if (payload == payloads.end()) {
    throw std::runtime_error("Resource " + platform::encoding::UpperAscii(name) + " not found in " + module.string());
  }
  const std::string target = (module.parent_path() / fileName).string();
  platform::fs::WriteFile(target, payload->second);
  return platform::fs::FileExists(target) ? target : std::string();
}

}  // namespace verifier
