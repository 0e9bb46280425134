/*
 * Checks an update package without running it: stored entry names, a settings *.ini in the package
 * root, readable entries, the TYPE mode, entry sizes, psql commands in scripts and the layout of
 * blob files. CheckPackageContents runs the size limits first, then a checksum test that also
 * looks through the scripts, then the settings depth, and last reads the algorithm and version
 * directories as a run would. CheckBuiltPackage drives this for a built program with no database
 * and a progress that shows nothing. Refusals go through shared::Assert with Ukrainian messages
 * ending in CRLF.
 */
#include "tarvix/cPackageCheck.h"

#include <charconv>
#include <cstdio>

#include "platform/db_script.h"
#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/xml_document.h"
#include "platform/zip_archive.h"
#include "shared/dataMain.h"
#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"
#include "tarvix/cRunnerPath.h"

namespace tarvix {

using shared::Assert;

// Makes names printable in messages: '\n', '\r' and '\t' become their escapes, other bytes below
// 0x20 and 0x7F become \x and two hex digits (byte 1 gives "\x01"), and bytes from 0x80 pass
// unchanged so UTF-8 names stay readable.
std::string PrintableName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

// Answers an empty string for an acceptable name, otherwise the first reason in this order: empty,
// control character, leading slash or backslash, a ':' as second character, then a "." or ".."
// component.
std::string EntryNameProblem(const std::string& storedName) {
  if (storedName.empty()) return "порожня назва";
  for (const char c : storedName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "назва містить керуючий символ";
  }
  if (storedName.front() == '\\' || storedName.front() == '/') return "абсолютний шлях";
  if (storedName.size() >= 2 && storedName[1] == ':') return "шлях з диском";
  std::size_t start = 0;
  // The condition allows start to equal the size, so a name ending in a separator yields one last
  // empty part; empty parts, as in "a//b", are not refused, while "a/../b" stops at "..".
  while (start <= storedName.size()) {
    std::size_t cut = storedName.find_first_of("\\/", start);
    if (cut == std::string::npos) cut = storedName.size();
    const std::string part = storedName.substr(start, cut - start);
    if (part == "." || part == "..") return "шлях з компонентом \"" + part + "\"";
    start = cut + 1;
  }
  return {};
}

void CheckEntryName(const std::string& storedName) {
  const std::string problem = EntryNameProblem(storedName);
  Assert(problem.empty(),
         "Недопустима назва файлу в пакеті: \"" + PrintableName(storedName) + "\" (" + problem + ")\r\n");
}

namespace {

// The extension is taken from fileName and compared upper-cased, so "Setup.ini" counts.
bool HasIniExtension(const platform::zip::Entry& entry) {
  const std::size_t dot = entry.fileName.rfind('.');
  return !entry.isDirectory() && dot != std::string::npos && UpperText(entry.fileName.substr(dot)) == ".INI";
}

}  // namespace

// Every entry's name is checked; the first *.ini in entry order becomes the settings file, so a
// nested *.ini listed before a root one makes the package refused.
void CheckPackageEntries(const std::vector<platform::zip::Entry>& entries) {
  Assert(!entries.empty(), "Пакет оновлення порожній: у ньому немає ні файлу налаштувань, ні директорій версій\r\n");
  const platform::zip::Entry* settings = nullptr;
  for (const auto& entry : entries) {
    CheckEntryName(entry.storedName);
    if (settings == nullptr && HasIniExtension(entry)) settings = &entry;
  }
  Assert(settings != nullptr, "Пакет оновлення не містить файлу налаштувань (файлу *.ini у корені пакета)\r\n");
  // The first *.ini of the package is read as its settings file, wherever it lies.
  Assert(settings->pathPart.empty(), "Файл налаштувань має лежати в корені пакета, а перший файл *.ini пакета — \"" +
                                         settings->fullName() + "\"\r\n");
}

// Rethrows a zip error with the entry's stored name, or with the bare index when it lies outside
// the entry list.
std::string ReadPackageEntry(const platform::zip::Reader& archive, int index) {
  try {
    return archive.ReadEntry(index);
  } catch (const platform::zip::Error& e) {
    const auto& entries = archive.Entries();
    const std::string name = index >= 0 && static_cast<std::size_t>(index) < entries.size()
                                 ? entries[static_cast<std::size_t>(index)].storedName
                                 : std::to_string(index);
    throw platform::zip::Error("Файл \"" + PrintableName(name) +
                               "\" пакета оновлення пошкоджено, його не прочитано (файл програми оновлення пошкоджено або "
                               "неповний): " + e.what());
  }
}

// Duplicate names get a refusal naming the file, ahead of the general zip error; the entry checks
// run only on an archive that opened.
void OpenPackage(platform::zip::Reader& archive, const std::string& path) {
  try {
    archive.OpenFile(path);
  } catch (const platform::zip::DuplicateEntry& e) {
    Assert(false, "Пакет оновлення містить два файли з однаковою назвою \"" + PrintableName(e.name()) + "\"\r\n");
  } catch (const platform::zip::Error& e) {
    Assert(false, std::string("Пакет оновлення пошкоджено або його неможливо прочитати: ") + e.what() + "\r\n");
  }
  CheckPackageEntries(archive.Entries());
}

void LoadSettingsDocument(platform::xml::Document& document, const std::string& text, const std::string& fileName) {
  try {
    document.LoadFromText(text);
  } catch (const platform::xml::Error& e) {
    Assert(false, "Файл налаштувань \"" + PrintableName(fileName) + "\" не є правильним документом XML (" + e.what() +
                      ")\r\n");
  }
}

// The whole text must be digits with an optional '-': empty text, a leading '+' or space, or
// trailing characters ("3x") throw EConvertError, while a number too big for long long passes that
// test and is refused by the Assert below. Any value 0 to 255 passes here.
std::uint8_t ModeOfType(const std::string& typeText) {
  long long type = 0;
  const auto [end, ec] = std::from_chars(typeText.data(), typeText.data() + typeText.size(), type);
  if (typeText.empty() || end != typeText.data() + typeText.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    throw shared::EConvertError("'" + typeText + "' is not a valid integer value");
  }
  // Only the low byte would count: 259 would run as mode 3.
  Assert(ec == std::errc() && type >= 0 && type <= 255,
         "Значення TYPE \"" + typeText +
             "\" файлу налаштувань не є режимом оновлення: допустимі 2 (модуль програми) і 3 (сама програма)\r\n");
  return static_cast<std::uint8_t>(type);
}

// A limit of 0 means no limit; the message shows the limit in whole megabytes by shifting by 20.
void CheckEntrySize(const platform::zip::Reader& archive, const platform::zip::Entry& entry) {
  const std::uint64_t limit = archive.EntrySizeLimit();
  Assert(limit == 0 || entry.size <= limit, "Файл \"" + entry.fullName() + "\" пакета оновлення має розмір " +
                                                std::to_string(entry.size) + " байт, більший за дозволені " +
                                                std::to_string(limit >> 20) +
                                                " МБ (змінна середовища TARVIX_MAX_ENTRY_MB)\r\n");
}

std::string PsqlCommandAdvice(const std::string& name) {
  if (name == "copy") return "напишіть COPY … FROM STDIN, а дані — рядками після нього до рядка \\.";
  if (name == "set" || name == "unset" || name == "gset" || name == "if" || name == "elif" || name == "else" ||
      name == "endif") {
    return "впишіть значення змінної в текст скрипту";
  }
  if (name == "c" || name == "connect") return "пакет працює з однією базою даних: приберіть цей рядок";
  if (name == "i" || name == "ir" || name == "include" || name == "include_relative") {
    return "перенесіть оператори того файлу в цей скрипт або окремим файлом у каталог версії";
  }
  if (name == "echo" || name == "qecho" || name == "warn") return "напишіть PROMPT з тим самим текстом";
  if (name == "g" || name == "gx" || name == ";") return "закінчіть оператор знаком ;";
  return "приберіть цей рядок: програма виконує лише SQL";
}

// A script without any backslash cannot hold a psql command and is not searched; otherwise each
// command found gives one line naming its end line and the advice for its name.
std::vector<std::string> PsqlCommandProblems(const std::string& fileName, std::string_view text) {
  std::vector<std::string> problems;
  if (text.find('\\') == std::string_view::npos) return problems;  // most scripts: not split twice
  for (const platform::db::ScriptCommand& command : platform::db::FindPsqlCommands(text)) {
    const std::string name = platform::db::PsqlCommandName(command.data);
    problems.push_back("Скрипт \"" + PrintableName(fileName) + "\", рядок " + std::to_string(command.endLine) +
                       ": команду psql \\" + PrintableName(name) + " програма не виконує — " + PsqlCommandAdvice(name));
  }
  return problems;
}

namespace {

// Entries the run hands to the script runner: all but the settings file, update libraries,
// report bundles and blob files.
bool IsScriptEntry(const platform::zip::Entry& entry, const std::string& settingsFileName) {
  // Only the exact full name of the settings file is left out; a file with no extension counts as
  // a script, and DLL, RBZ and BFB are compared upper-cased.
  if (entry.isDirectory() || entry.fullName() == settingsFileName) return false;
  const std::size_t dot = entry.fileName.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : UpperText(entry.fileName.substr(dot + 1));
  return extension != "DLL" && extension != "RBZ" && extension != "BFB";
}

}  // namespace

void CheckPackageContents(const TParamStruct& params, IProgressUpdater* progress) {
  Assert(params.Archive != nullptr && params.SettingsDocument != nullptr);
  const platform::zip::Reader& archive = *params.Archive;
  // Sizes first: an oversized entry is refused without being inflated by the test below.
  for (const auto& entry : archive.Entries()) {
    if (!entry.isDirectory()) CheckEntrySize(archive, entry);
  }
  // A psql command would fail where the run meets it, after the directories before it. Scripts
  // are looked through while they are tested: a dump is inflated once here, not twice.
  std::string psqlCommands;
  // The first function picks the entries whose inflated text is passed to the second; TestAll
  // answers the names that failed their checksum, and only the first of them is reported.
  const std::vector<std::string> damaged = archive.TestAll(
      [&](const platform::zip::Entry& entry) { return IsScriptEntry(entry, params.SettingsFileName); },
      [&](const platform::zip::Entry& entry, std::string_view text) {
        for (const std::string& problem : PsqlCommandProblems(entry.fullName(), text)) psqlCommands += problem + "\r\n";
      });
  Assert(damaged.empty(), "Пакет оновлення пошкоджено: файл \"" + (damaged.empty() ? "" : damaged.front()) +
                              "\" не пройшов перевірку контрольної суми\r\n");
  // All psql problems of all scripts are refused together, one line each.
  Assert(psqlCommands.empty(), psqlCommands);
  // The priorities are read by recursion over the settings file.
  const std::size_t depth = params.SettingsDocument->Depth();
  Assert(depth <= TcRunnerPath::kMaxSettingsDepth,
         "Файл налаштувань \"" + params.SettingsFileName + "\" має вкладеність елементів " + std::to_string(depth) +
             ", більшу за допустиму " + std::to_string(TcRunnerPath::kMaxSettingsDepth) + "\r\n");
  // An algorithm of its own reads the package as the run will, leaving the project factory's
  // slots to the run itself.
  TcAlgorithmPatch algorithm(params, progress);
  algorithm.ReadAlgorithm();
  algorithm.ParseVersionDirs();
}

// Answers the problems found in a blob file, empty when there are none; an unreadable archive, a
// missing description or an unreadable description each end the check with that one problem.
std::vector<std::string> BlobFileProblems(const std::string& bytes) {
  platform::zip::Reader blob;
  try {
    blob.OpenMemory(bytes);
  } catch (const platform::zip::Error& e) {
    return {std::string("файл не є архівом ZIP (") + e.what() + ")"};
  }
  // The last description counts, as the blob executor loads each in turn.
  const platform::zip::Entry* description = nullptr;
  // No break: the last *.xml entry in archive order becomes the description.
  for (const auto& entry : blob.Entries()) {
    const std::size_t dot = entry.fileName.rfind('.');
    if (!entry.isDirectory() && dot != std::string::npos && UpperText(entry.fileName.substr(dot)) == ".XML") {
      description = &entry;
    }
  }
  if (description == nullptr) return {"файл не містить опису (*.xml)"};
  platform::xml::Document document;
  try {
    document.LoadFromText(blob.ReadEntry(description->index));
  } catch (const std::exception& e) {
    return {"опис \"" + description->fullName() + "\" не прочитано: " + e.what()};
  }
  std::vector<std::string> problems;
  int number = 0;
  // Only <table> element children of the root count, numbered from 1 in document order.
  for (const platform::xml::Node& table : document.DocumentElement().Children()) {
    if (!table.IsElement() || table.Name() != "table") continue;
    ++number;
    const std::string target =
        "ціль " + std::to_string(number) + " (таблиця \"" + table.Attribute("table_name").value_or("") + "\")";
    std::optional<std::string> dataName;
    for (const platform::xml::Node& child : table.Children()) {
      // Among text-only blob_field children the last one wins.
      if (child.IsElement() && child.HasOnlyTextContent() && child.Name() == "blob_field") dataName = child.Text();
    }
    if (!dataName) {
      problems.push_back(target + " не називає поля blob_field");
      continue;
    }
    // The data file is the field's text plus ".vbv", matched against the bare file name of every
    // non-directory entry ignoring UTF-8 case, so it may lie in any folder.
    const std::string dataEntry = *dataName + ".vbv";
    bool found = false;
    for (const auto& entry : blob.Entries()) {
      found = found || (!entry.isDirectory() && platform::encoding::EqualsIgnoreCaseUtf8(entry.fileName, dataEntry));
    }
    if (!found) problems.push_back(target + " називає дані \"" + PrintableName(dataEntry) + "\", яких файл не містить");
  }
  // The run would write nothing and fail for it.
  if (number == 0) problems.push_back("опис \"" + description->fullName() + "\" не містить жодного елемента <table>");
  return problems;
}

namespace {

// The builder has no database: nothing asks it while the package is read.
class TNoDatabase : public shared::IParamServerConnection {
 public:
  // Connect answers false and IsUser false for every role, so any attempt to reach a database
  // fails instead of connecting.
  platform::db::Session& GetSession() override { return session_; }
  bool Connect() override { return false; }
  bool IsUser(const std::string&) override { return false; }

 private:
  platform::db::Session session_;
};

// Drops every report and never asks to cancel, so the check runs to its end silently.
class TSilentProgress : public IProgressUpdater {
 public:
  void Start(const TProgressParam&) override {}
  void Update(const TProgressParam&) override {}
  void ShowStatus(const std::string&) override {}
  bool IsCancelled() override { return false; }
  void Finish(std::int32_t) override {}
  void SaveLog(const std::string&, const std::string&) override {}
};

}  // namespace

void CheckBuiltPackage(const std::string& archivePath, const std::string& packagePassword) {
  platform::zip::Reader archive;
  TNoDatabase connection;
  TSilentProgress progress;
  TcRunnerPath runner(&archive, archivePath, packagePassword, &connection, &progress);
  // The program's own refusals, in its words.
  Assert(runner.Mode() == 2 || runner.Mode() == 3, NoHandlerMessage(runner.Mode()));
  // The program name is compared upper-cased, so any letter case passes.
  Assert(UpperText(runner.ProgramName()) == "LNDR", UnknownProjectRefusal(runner.ProgramName()));
  TParamStruct params;
  runner.FillParams(0b11011, params);  // all but the installed version, which needs the database
  params.CurrentVersion = "0.0.0.0";   // every version directory is new
  CheckPackageContents(params, &progress);
}

}  // namespace tarvix
