#include "tarvix/cTVXExecutor.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/elf_image.h"
#include "platform/filesystem.h"
#include "platform/xml_document.h"
#include "platform/zip_archive.h"
#include "shared/cExternalLogon.h"
#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cReportLoading.h"
#include "tarvix/cUpdatePatchHelpers.h"
#include "tarvix/uMethod.h"

namespace tarvix {

namespace {

std::unique_ptr<TcOraScript>& InstanceSlot() {
  static std::unique_ptr<TcOraScript> instance;
  return instance;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string FileNamePart(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string UpperExtension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : UpperText(fileName.substr(dot));
}

}  // namespace

// --- TcOraScript ---

TcOraScript::TcOraScript() = default;
TcOraScript::~TcOraScript() = default;

TcOraScript& TcOraScript::Instance() {
  auto& slot = InstanceSlot();
  if (!slot) slot.reset(new TcOraScript());
  return *slot;
}

TcOraScript* TcOraScript::Existing() { return InstanceSlot().get(); }

void TcOraScript::FreeInstance() { InstanceSlot().reset(); }

void TcOraScript::Bind(platform::db::Session& session) {
  if (session_ == &session && runner_) return;
  session_ = &session;
  runner_ = std::make_unique<platform::db::Script>(session);
  // A version directory is one transaction: a script's own COMMIT / ROLLBACK act on its own work.
  runner_->SetTransactionControl(platform::db::Script::TransactionControl::OwnBlock);
  // Each failure adds the listing since the previous failure of the same run, under the file's
  // banner: the whole listing every time would grow with the square of the failures.
  runner_->SetOnError([this](platform::db::Script& script) {
    const std::vector<std::string>& lines = script.Output();
    std::string entry = errorHeader_;
    for (std::size_t i = std::min(reportedLines_, lines.size()); i < lines.size(); ++i) {
      if (!entry.empty()) entry += "\r\n";
      entry += lines[i];
    }
    reportedLines_ = lines.size();
    AddError(entry);
  });
}

platform::db::Session& TcOraScript::Session() {
  shared::Assert(session_ != nullptr, "TcOraScript: сесію не задано\r\n");
  return *session_;
}

platform::db::Script& TcOraScript::Runner() {
  Session();
  return *runner_;
}

std::string TcOraScript::ErrorText() const { return JoinLines(errors_); }
std::string TcOraScript::RunLogText() const { return JoinLines(runLog_); }

std::string ElapsedTimeText(std::chrono::duration<double> elapsed) {
  // The limit is 0.00069 of a day, as the run logs have always shown it.
  if (elapsed.count() < 0.00069 * 86400.0) return "Час виконання < 1 хвилини\r\n";
  const long total = std::lround(elapsed.count());
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", (total / 3600) % 24, (total / 60) % 60, total % 60);
  return std::string("Час виконання: ") + text + "\r\n";
}

// --- TcBaseExecutor ---

void TcBaseExecutor::Header(const TrExecutorParams& params) {
  params_ = params;
  scriptLines_.clear();
  const std::string stars(58, '*');
  scriptLines_.push_back("/" + stars + "/\r\n/* " + params.name + " */\r\n/" + stars + "/");
}

bool TcBaseExecutor::Execute(const TrExecutorParams& params) {
  Header(params);
  return false;
}

void TcBaseExecutor::Rollback(const std::string& message) {
  platform::db::Session& session = Component().Session();
  // Asking the server to cancel costs a connection of its own; only a running statement needs it.
  if (session.IsBusy()) session.Break();
  session.Rollback();
  Component().AddError(message);
}

void TcBaseExecutor::Commit() {
  Component().Session().Commit();
  Component().AddLog("Модифікація успішно виконана");
}

// --- TcScriptExecutor ---

bool TcScriptExecutor::Execute(const TrExecutorParams& params) {
  Header(params);
  if (params.stream == nullptr || params.stream->kind != TStreamKind::Text) return false;
  // The text moves on to the runner instead of being copied: an entry may be large.
  std::string text = std::move(params.stream->data);
  params.stream->data.clear();
  if (!platform::encoding::IsValidUtf8(text)) text = platform::encoding::Cp1251ToUtf8(text);

  // The banner stays out of the runner's text so that its line numbers are the file's own.
  platform::db::Script& runner = Component().Runner();
  Component().BeginScript(scriptLines_.front());

  startTime_ = std::chrono::steady_clock::now();
  struct Record {
    TcScriptExecutor& self;
    platform::db::Script& runner;
    ~Record() {
      self.endTime_ = std::chrono::steady_clock::now();
      // The runner lists statements only; the banner names the file in the log.
      std::string log = self.scriptLines_.front();
      log += "\r\n";
      runner.MoveOutputTextTo(log);
      // The listing's lines are many small blocks, freed but kept by the heap: handed back, a
      // large script's log is not held twice while it is saved.
      malloc_trim(0);
      self.Component().AddLog(std::move(log));
      self.Component().AddLog(ElapsedTimeText(self.endTime_ - self.startTime_));
    }
  } record{*this, runner};
  // The runner keeps the commands, not the text: a large file is held once while it runs.
  const bool ran = runner.ExecuteText(std::move(text));
  // psql's session, and the role a script took in it, ends with the file: the program's own
  // statements and the next script run as the logon role.
  if (!runner.Cancelled()) {
    platform::db::Query(Component().Session(), "reset session authorization").Execute();
    platform::db::Query(Component().Session(), "reset role").Execute();
  }
  return ran;
}

// --- TcDllExecutor ---

TcDllExecutor::TcDllExecutor() : tempFolder_(TUpdateUtils::CreateTempFolder()) {}

TcDllExecutor::~TcDllExecutor() { TUpdateUtils::RemoveTempFolder(tempFolder_); }

bool TcDllExecutor::Execute(const TrExecutorParams& params) {
  Header(params);
  if (params.stream == nullptr || params.stream->kind != TStreamKind::Memory) return false;
  // A library cut short is mapped past its end and kills the program on first touch.
  if (const std::string problem = platform::elf::SharedObjectProblem(params.stream->data); !problem.empty()) {
    Component().AddError("Бібліотеку \"" + params.name + "\" пошкоджено, її не завантажено: " + problem);
    return false;
  }

  // Each library gets a path of its own: a library that cannot be unloaded would otherwise be
  // handed out again for a later one of the same name.
  const std::string path = tempFolder_ + std::to_string(++libraries_) + "-" + FileNamePart(params.name);
  libraryPath_ = path;
  try {
    platform::fs::WriteFile(path, params.stream->data);
  } catch (const platform::fs::Error& e) {
    Component().AddError(e.what());
    return false;
  }
  if (!RunLibrary(path)) return false;

  if (!platform::fs::FileExists(path)) return false;
  if (platform::fs::RemoveFile(path)) return true;
  Component().AddError("Не вдалось видалити бібліотеку\r\n\"" + path + "\"");
  return false;
}

bool TcDllExecutor::RunLibrary(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    Component().AddError("Не вдалося завантажити бібліотеку \"" + params_.name + "\"" +
                         (why != nullptr ? std::string("\r\n") + why : std::string()));
    return false;
  }
  struct Unload {
    void* handle;
    ~Unload() { dlclose(handle); }
  } unload{handle};

  using IsUpdateCompleteFn = unsigned char (*)(const char*, const char*, const char*);
  auto* function = reinterpret_cast<IsUpdateCompleteFn>(dlsym(handle, "IsUpdateComplete"));
  if (function == nullptr) {
    Component().AddError("В бібліотеці \"" + params_.name + "\"\r\nнемає функції \"IsUpdateComplete\"");
    return false;
  }
  const platform::db::Session& session = Component().Session();
  bool done = false;
  {
    shared::TExternalLogonScope logon(true);
    done = function(session.UserName().c_str(), session.Password().c_str(), session.Database().c_str()) != 0;
  }
  if (!done) {
    Component().AddError("Функція \"IsUpdateComplete\" бібліотеки\r\n\"" + params_.name + "\" відпрацювала невірно");
  }
  return done;
}

// --- TcBlobExecutor ---

namespace {

struct BlobTarget {
  std::string dataEntry;  // data name + ".vbv"
  std::string sql;
  bool characterLob = false;
  std::vector<std::string> keyValues;
  std::string logText;
  std::string tableName;
  std::string keyText;  // FIELD = 'value', ... as the description gives them
};

// Table and column names are checked and quoted, key values bound, so that a key with a quote
// or a crafted name cannot change the statement.
BlobTarget BuildTarget(const platform::xml::Node& table) {
  BlobTarget target;
  std::string where;
  std::string column;
  std::string keyList;
  for (const platform::xml::Node& child : table.Children()) {
    if (!child.IsElement() || !child.HasOnlyTextContent()) continue;
    const std::string name = child.Name();
    if (name == "key_field") {
      target.keyValues.push_back(child.Text());
      const std::string bind = ":key_" + std::to_string(target.keyValues.size());
      if (!where.empty()) where += " and ";
      where += QuoteObjectName(child.Attribute("field").value_or("")) + " = " + bind;
      keyList += "\r  " + bind + " = " + QuoteLiteral(child.Text());
      if (!target.keyText.empty()) target.keyText += ", ";
      target.keyText += child.Attribute("field").value_or("") + " = " + QuoteLiteral(child.Text());
    } else if (name == "field_type") {
      if (UpperText(child.Text()) == "CLOB") target.characterLob = true;
    } else if (name == "blob_field") {
      target.dataEntry = child.Text() + ".vbv";
      column = child.Attribute("field").value_or("");
    }
  }
  target.tableName = table.Attribute("table_name").value_or("");
  target.sql = "update " + QuoteObjectName(target.tableName) + "\r  set    " +
               QuoteObjectName(column) + " = :blob_field\r  where  " + where;
  target.logText = target.sql + keyList;
  return target;
}

}  // namespace

bool TcBlobExecutor::Execute(const TrExecutorParams& params) {
  Header(params);
  if (params.stream == nullptr || params.stream->kind != TStreamKind::Memory) return false;

  platform::zip::Reader blob;
  blob.OpenMemory(params.stream->data);

  platform::xml::Document description;
  for (const auto& entry : blob.Entries()) {
    if (!entry.isDirectory() && UpperExtension(entry.fileName) == ".XML") {
      description.LoadFromText(blob.ReadEntry(entry.index));
    }
  }

  bool result = true;
  shared::Assert(TcOraScript::Existing() != nullptr);
  platform::db::Session& session = Component().Session();
  shared::Assert(description.IsActive(), "Опис файлу \"" + params.name + "\" не знайдено\r\n");

  int tables = 0;
  for (const platform::xml::Node& table : description.DocumentElement().Children()) {
    if (!table.IsElement() || table.Name() != "table") continue;
    ++tables;
    startTime_ = std::chrono::steady_clock::now();
    try {
      const BlobTarget target = BuildTarget(table);
      Component().AddLog(target.logText);
      std::string content;
      bool found = false;
      for (const auto& entry : blob.Entries()) {
        if (!entry.isDirectory() && platform::encoding::EqualsIgnoreCaseUtf8(entry.fileName, target.dataEntry)) {
          content = blob.ReadEntry(entry.index);
          found = true;
          break;
        }
      }
      // The column is still emptied, as packages expect; the log says why it is empty.
      if (!found)
        Component().AddLog("Дані \"" + target.dataEntry + "\" відсутні у файлі: поле заповнено порожнім значенням");
      platform::db::Query update(session, target.sql);
      for (std::size_t i = 0; i < target.keyValues.size(); ++i) {
        update.SetVariable("key_" + std::to_string(i + 1), target.keyValues[i]);
      }
      if (target.characterLob) {
        // Character data written by older tools is in code page 1251, as report bundles and scripts are.
        update.SetVariable("blob_field", platform::encoding::ToUtf8Lenient(content));
      } else {
        update.SetVariable("blob_field", platform::db::Bytes{std::move(content)});
      }
      RunInSavepoint(session, [&] { update.Execute(); });
      Component().AddLog("Оновлено рядків: " + std::to_string(update.RowsAffected()));
      // A key that names no row would leave the data unwritten without a word.
      if (update.RowsAffected() == 0) {
        Component().AddError("Файл \"" + params.name + "\": у таблиці " + target.tableName + " немає рядка з ключем " +
                             target.keyText + "; дані \"" + target.dataEntry + "\" не записано");
        result = false;
      }
    } catch (const platform::db::Error& e) {
      Component().AddError(e.what());
      result = false;
    } catch (const shared::EAssertionFailed& e) {
      Component().AddError(e.what());
      result = false;
    }
    endTime_ = std::chrono::steady_clock::now();
    Component().AddLog(ElapsedTimeText(endTime_ - startTime_));
  }
  if (tables == 0) {
    Component().AddError("Опис файлу \"" + params.name + "\" не містить жодного елемента <table>: дані нікуди записати");
    result = false;
  }
  return result;
}

// --- TcRbzExecutor ---

bool TcRbzExecutor::Execute(const TrExecutorParams& params) {
  Header(params);
  shared::Assert(params.stream != nullptr && params.stream->kind == TStreamKind::Memory,
                 "Пакет звітів \"" + params.name + "\" має бути двійковим потоком\r\n");
  TReportLoading import(&params.stream->data, Component().Session());
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  import.Import(messages, errors);
  for (const std::string& error : errors) Component().AddError(params.name + ":\r\n" + error);
  Component().AddLog(JoinLines(messages));
  return errors.empty();
}

}  // namespace tarvix
