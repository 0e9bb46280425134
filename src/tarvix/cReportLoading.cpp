#include "tarvix/cReportLoading.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "platform/ini_file.h"
#include "platform/zip_archive.h"
#include "shared/dataSaveLoad.h"
#include "shared/libDialogs.h"
#include "shared/uAssert.h"
#include "tarvix/uMethod.h"

namespace tarvix {

namespace {

namespace db = platform::db;
namespace enc = platform::encoding;
using shared::TdmSaveLoad;
using shared::TRowSet;

constexpr const char* kNoBundle = "Не вдалося завантажити архів з потоку";
constexpr const char* kErrorCaption = "Помилка";
constexpr const char* kSaveFailed = "KRT-0002. Помилка збереження в базу даних.";

// The bundle's files by full name with "\" separators, lower case (Cyrillic letters as well,
// which the archive's own lookup leaves as they are).
class BundleFiles {
 public:
  explicit BundleFiles(const platform::zip::Reader& zip) : zip_(zip) {
    for (const platform::zip::Entry& entry : zip.Entries()) {
      if (!entry.isDirectory()) byName_.emplace(enc::LowerUtf8(entry.fullName()), entry.index);
    }
  }

  std::optional<std::string> Read(const std::string& name) const {
    const auto found = byName_.find(enc::LowerUtf8(name));
    if (found == byName_.end()) return std::nullopt;
    return zip_.ReadEntry(found->second);
  }

 private:
  const platform::zip::Reader& zip_;
  std::map<std::string, int> byName_;
};

// Lines end with CR LF, LF or CR; a final line break does not open another line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// A row's Main.txt: NAME=value lines; the first line of a name counts.
class MainText {
 public:
  explicit MainText(const std::string& text) {
    for (std::string& line : SplitLines(text)) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) values_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
  }

  std::string Value(std::string_view name) const {
    for (const auto& [key, value] : values_) {
      if (enc::EqualsIgnoreCaseUtf8(key, name)) return value;
    }
    return {};
  }

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

std::string JoinWithLineBreaks(const std::string& text) {
  std::string joined;
  for (const std::string& line : SplitLines(text)) joined += line + "\r\n";
  return joined;
}

bool IsEmpty(const db::Value& value) { return value.IsNull() || value.AsString().empty(); }

// The name of the directory right below prefix in path ("" when path is not below prefix):
// with prefix F\Menu and path f\menu\m17\ it is m17. Paths are lower case with "\" separators.
std::string SubDirectoryName(const std::string& prefix, const std::string& path) {
  const std::string lowerPrefix = enc::LowerUtf8(prefix);
  if (path.size() <= lowerPrefix.size() || path.compare(0, lowerPrefix.size(), lowerPrefix) != 0) return {};
  if (path[lowerPrefix.size()] != '\\') return {};
  const std::size_t start = lowerPrefix.size() + 1;
  const std::size_t end = path.find('\\', start);
  return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string RandomAccessId() {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string id;
  for (int i = 0; i < 12; ++i) id += kAlphabet[pick(generator)];
  return id;
}

// Loads one row of a bundle into a row set: the row with key (upper-cased) is edited, or a new
// one inserted, and every column takes its value from the directory. Answers false, touching
// nothing, when the directory has no Main.txt or an empty one.
bool LoadRow(const BundleFiles& files, TRowSet& rowSet, const std::string& folder, bool post, const std::string& key,
             std::string_view keyColumn) {
  const std::optional<std::string> mainText = files.Read(folder + "\\Main.txt");
  if (!mainText || mainText->empty()) return false;
  const MainText main(enc::ToUtf8Lenient(*mainText));

  rowSet.Open();
  if (rowSet.Locate(keyColumn, enc::UpperUtf8(key))) {
    rowSet.Edit();
  } else {
    rowSet.Insert();
  }
  for (const shared::TRowSetField& field : rowSet.Fields()) {
    if (field.kind == shared::TFieldKind::Plain) {
      rowSet.SetFieldText(field.name, main.Value(field.name));
      continue;
    }
    const std::string content = files.Read(folder + "\\" + field.name + ".txt").value_or(std::string());
    switch (field.kind) {
      case shared::TFieldKind::Blob:
        if (!content.empty()) rowSet.SetFieldValue(field.name, db::Bytes{content});
        break;
      case shared::TFieldKind::Clob:
        if (!content.empty()) rowSet.SetFieldValue(field.name, enc::ToUtf8Lenient(content));
        break;
      case shared::TFieldKind::WideText:
        rowSet.SetFieldText(field.name, JoinWithLineBreaks(enc::ToUtf8Lenient(content)));
        break;
      case shared::TFieldKind::Plain:
        break;
    }
  }
  if (post) rowSet.Post();
  return true;
}

// Writes a batch. A failure is the operator's to see, undoes the batch alone (the rest of the
// update's uncommitted work stays, as it would be committed with the directory anyway), and lands
// in errors so that the patch run counts as failed.
bool Apply(db::Session& session, TdmSaveLoad& dm, std::initializer_list<TRowSet*> rowSets,
           std::vector<std::string>& errors) {
  try {
    RunInSavepoint(session, [&] { dm.ApplyUpdates(rowSets); });
    return true;
  } catch (const db::Error& e) {
    shared::ShowErrorDialog(kErrorCaption, kSaveFailed, e.what());
    errors.push_back(std::string(kSaveFailed) + "\r\n" + e.what());
  } catch (const std::exception& e) {
    shared::ShowMessageDlg(e.what(), shared::TMsgDlgKind::Error, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
    errors.push_back(e.what());
  }
  return false;
}

// The directories of a bundle that hold one row each (menus, folders, reports, ...), below a form.
constexpr const char* kRowKinds[] = {"Menu",      "Folder", "Reports",         "Pipelines",
                                     "Variables", "Links",  "Query-Variables", "Access"};

bool HoldsForm(const std::vector<std::string>& paths, const std::string& form) {
  const std::string prefix = enc::LowerUtf8(form) + "\\";
  for (const std::string& path : paths) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// A row directory without its Main.txt would be skipped and leave the rows that refer to it to
// fail on the server with a foreign-key error that names neither; the bundle is refused instead,
// naming each such directory as the bundle spells it.
std::vector<std::string> RowsWithoutMainText(const BundleFiles& files, const std::vector<std::string>& forms,
                                             const std::vector<std::string>& paths,
                                             const std::map<std::string, std::string>& spelled) {
  // Each row directory: its lower-case path, and its name as the bundle spells it.
  std::vector<std::pair<std::string, std::string>> folders;
  const auto add = [&](const std::string& folder, const std::string& fallback) {
    for (const auto& known : folders) {
      if (known.first == folder) return;
    }
    const auto found = spelled.find(folder);
    folders.emplace_back(folder, found == spelled.end() ? fallback : found->second.substr(0, found->second.size() - 1));
  };
  for (const std::string& form : forms) {
    add(enc::LowerUtf8(form) + "\\", form);
    for (const char* kind : kRowKinds) {
      for (const std::string& path : paths) {
        const std::string row = SubDirectoryName(form + "\\" + kind, path);
        if (!row.empty()) add(enc::LowerUtf8(form + "\\" + kind) + "\\" + row + "\\", form + "\\" + kind + "\\" + row);
      }
    }
  }
  std::vector<std::string> problems;
  for (const auto& [folder, name] : folders) {
    const std::optional<std::string> mainText = files.Read(folder + "Main.txt");
    if (!mainText) {
      problems.push_back("У пакеті звітів запис \"" + name + "\" не має файлу \"Main.txt\"");
    } else if (mainText->empty()) {
      problems.push_back("У пакеті звітів запис \"" + name + "\" має порожній файл \"Main.txt\"");
    }
  }
  return problems;
}

// The bundle's directories: lower case, sorted and unique, and as the bundle spells them.
struct BundlePaths {
  std::vector<std::string> paths;
  std::map<std::string, std::string> spelled;
};

BundlePaths PathsOf(const platform::zip::Reader& zip) {
  BundlePaths result;
  std::set<std::string> unique;
  for (const platform::zip::Entry& entry : zip.Entries()) {
    unique.insert(enc::LowerUtf8(entry.pathPart));
    result.spelled.emplace(enc::LowerUtf8(entry.pathPart), entry.pathPart);
  }
  result.paths.assign(unique.begin(), unique.end());
  return result;
}

// The forms of Info.txt that the bundle carries; the others go to absent, one line each.
std::vector<std::string> FormsOf(const platform::zip::Reader& zip, const std::vector<std::string>& paths,
                                 std::vector<std::string>& absent) {
  std::vector<std::string> forms;
  for (const std::string& form : platform::ini::IniFile::FromText(zip.ReadEntry("Info.txt")).Sections()) {
    if (HoldsForm(paths, form)) {
      forms.push_back(form);
    } else {
      absent.push_back("Звіт \"" + form + "\", вказаний в Info.txt, відсутній у пакеті звітів");
    }
  }
  return forms;
}

// What makes Info.txt import nothing or one form twice: no section at all, or a section named
// again (names compare as the bundle's paths do, without regard to case).
std::vector<std::string> InfoProblems(const platform::zip::Reader& zip) {
  const std::string text = zip.ReadEntry("Info.txt");
  std::vector<std::string> problems;
  std::set<std::string> seen, doubled;
  int sections = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '[') continue;
    const auto close = line.find(']', first);
    if (close == std::string_view::npos) continue;
    ++sections;
    const std::string name(line.substr(first + 1, close - first - 1));
    if (!seen.insert(enc::LowerUtf8(name)).second && doubled.insert(enc::LowerUtf8(name)).second) {
      problems.push_back("Файл \"Info.txt\" пакета звітів називає звіт \"" + name + "\" більше одного разу");
    }
  }
  if (sections == 0) problems.push_back("Файл \"Info.txt\" пакета звітів не називає жодного звіту");
  return problems;
}

}  // namespace

std::string ImportedCountText(int count) {
  const int lastTwo = count % 100;
  const int last = count % 10;
  const char* noun = "звітів";
  if (last == 1 && lastTwo != 11) {
    noun = "звіт";
  } else if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
    noun = "звіти";
  }
  return "Імпортовано " + std::to_string(count) + " " + noun + "\r\n";
}

std::vector<std::string> ReportBundleProblems(const std::string& bundle) {
  platform::zip::Reader zip;
  try {
    zip.OpenMemory(bundle);
  } catch (const platform::zip::Error& e) {
    return {std::string("пакет звітів не є архівом ZIP (") + e.what() + ")"};
  }
  if (!zip.FindEntry("Info.txt")) return {"у пакеті звітів немає файлу \"Info.txt\""};
  const BundlePaths paths = PathsOf(zip);
  std::vector<std::string> absent;
  const std::vector<std::string> forms = FormsOf(zip, paths.paths, absent);
  std::vector<std::string> problems = InfoProblems(zip);
  const std::vector<std::string> rows = RowsWithoutMainText(BundleFiles(zip), forms, paths.paths, paths.spelled);
  problems.insert(problems.end(), rows.begin(), rows.end());
  return problems;
}

TReportLoading::TReportLoading(const std::string* bundle, platform::db::Session& session)
    : bundle_(bundle), session_(session) {
  shared::Assert(bundle_ != nullptr, kNoBundle);
  zip_ = std::make_unique<platform::zip::Reader>();
  zip_->OpenMemory(*bundle_);
}

TReportLoading::~TReportLoading() = default;

void TReportLoading::Import(std::vector<std::string>& messages, std::vector<std::string>& errors) {
  const BundlePaths bundlePaths = PathsOf(*zip_);
  const std::vector<std::string>& paths = bundlePaths.paths;
  const BundleFiles files(*zip_);

  // A form that Info.txt lists but the bundle does not carry is left as installed: emptying it
  // first would delete it with nothing to put back.
  std::vector<std::string> absent;
  const std::vector<std::string> forms = FormsOf(*zip_, paths, absent);
  const auto finish = [&](int imported) {
    messages.push_back(ImportedCountText(imported));
    messages.insert(messages.end(), absent.begin(), absent.end());
  };
  std::vector<std::string> broken = InfoProblems(*zip_);
  const std::vector<std::string> rows = RowsWithoutMainText(files, forms, paths, bundlePaths.spelled);
  broken.insert(broken.end(), rows.begin(), rows.end());
  if (!broken.empty()) {
    errors.insert(errors.end(), broken.begin(), broken.end());
    finish(0);
    return;
  }

  TdmSaveLoad dm(session_);

  // Menus and folders first: the forms' links and folder rights refer to them.
  std::vector<std::string> formFolder(forms.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& form = forms[i];
    for (const std::string& path : paths) {
      const std::string menu = SubDirectoryName(form + "\\Menu", path);
      if (!menu.empty()) LoadRow(files, dm.odsLoadMenu, form + "\\Menu\\" + menu, true, menu, "MENU_ID");
      const std::string folder = enc::UpperUtf8(SubDirectoryName(form + "\\Folder", path));
      if (!folder.empty()) {
        LoadRow(files, dm.odsLoadFolder, form + "\\Folder\\" + folder, true, folder, "FOLDER_ID");
        formFolder[i] = std::string(enc::Utf8Prefix(folder, 12));
      }
    }
  }
  Apply(session_, dm, {&dm.odsLoadMenu, &dm.odsLoadFolder}, errors);

  // A form counts as imported when its own batches were written.
  std::vector<bool> written(forms.size(), true);
  // The installed IS_SHOW and IS_LOG are not kept: a form comes back as the bundle has it.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& form = forms[i];
    dm.oqryDelOldReport.SetVariable("I_DFM_ID", form);
    dm.oqryDelOldReport.Execute();
    for (TRowSet* rowSet : {&dm.odsLoadPipeline, &dm.odsLoadReport, &dm.odsLoadDFM}) {
      rowSet->Close();
      rowSet->SetVariable("dfm_id", form);
    }
    if (LoadRow(files, dm.odsLoadDFM, form, false, form, "DFM_ID")) {
      if (IsEmpty(dm.odsLoadDFM.FieldValue("IS_READ_ONLY"))) {
        dm.odsLoadDFM.SetFieldValue("IS_READ_ONLY", std::int64_t{0});
      }
      if (IsEmpty(dm.odsLoadDFM.FieldValue("LOGIN"))) {
        dm.odsLoadDFM.SetFieldValue("LOGIN", dm.odsLoadDFM.FieldValue("USER_NAME"));
      }
      dm.odsLoadDFM.Post();
    }
    for (const std::string& path : paths) {
      const std::string report = SubDirectoryName(form + "\\Reports", path);
      if (!report.empty()) LoadRow(files, dm.odsLoadReport, form + "\\Reports\\" + report, true, report, "REPORT_ID");
      const std::string pipeline = SubDirectoryName(form + "\\Pipelines", path);
      if (!pipeline.empty()) {
        LoadRow(files, dm.odsLoadPipeline, form + "\\Pipelines\\" + pipeline, true, pipeline, "REPORT_ID_PIPELINE_ID");
      }
    }
    written[i] = Apply(session_, dm, {&dm.odsLoadDFM, &dm.odsLoadReport, &dm.odsLoadPipeline}, errors);
    dm.odsLoadDFM.Close();
  }

  int imported = 0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string& form = forms[i];
    for (TRowSet* rowSet :
         {&dm.odsLoadQueryVariable, &dm.odsLoadReportAccess, &dm.odsLoadFolderAccess, &dm.odsLoadLinks}) {
      rowSet->Close();
      rowSet->SetVariable("dfm_id", form);
    }
    dm.odsLoadVariables.Close();
    bool linked = false;
    for (const std::string& path : paths) {
      const std::string variable = SubDirectoryName(form + "\\Variables", path);
      if (!variable.empty()) {
        LoadRow(files, dm.odsLoadVariables, form + "\\Variables\\" + variable, true, variable, "VARIABLE_ID");
      }
      const std::string link = SubDirectoryName(form + "\\Links", path);
      if (!link.empty()) {
        LoadRow(files, dm.odsLoadLinks, form + "\\Links\\" + link, true, link, "RMFOLDER_RMDFM_ID");
        linked = true;
      }
      const std::string queryVariable = SubDirectoryName(form + "\\Query-Variables", path);
      if (!queryVariable.empty() &&
          LoadRow(files, dm.odsLoadQueryVariable, form + "\\Query-Variables\\" + queryVariable, false, queryVariable,
                  "DFM_REPORT_VARIABLES_ID")) {
        // A query variable of a pipeline names its report through the pipeline.
        if (IsEmpty(dm.odsLoadQueryVariable.FieldValue("REPORT_ID"))) {
          TRowSet& lookup = dm.odsGetReportFromPipeline;
          lookup.Close();
          lookup.SetVariable("pipeline_id", dm.odsLoadQueryVariable.FieldValue("PIPELINE_ID"));
          lookup.Open();
          dm.odsLoadQueryVariable.SetFieldValue("REPORT_ID",
                                                lookup.RowCount() > 0 ? lookup.RowValue(0, "REPORT_ID") : db::Value());
        }
        dm.odsLoadQueryVariable.Post();
      }
      // Access rights belong to the installation: a form takes the bundle's first row only
      // while it has none.
      const std::string access = SubDirectoryName(form + "\\Access", path);
      dm.odsLoadReportAccess.Open();
      if (dm.odsLoadReportAccess.RowCount() == 0 && !access.empty() &&
          LoadRow(files, dm.odsLoadReportAccess, form + "\\Access\\" + access, false, access, "DFM_ID")) {
        if (IsEmpty(dm.odsLoadReportAccess.FieldValue("RM_DFM_ACCESS_ID"))) {
          dm.odsLoadReportAccess.SetFieldValue("RM_DFM_ACCESS_ID", RandomAccessId());
        }
        dm.odsLoadReportAccess.Post();
      }
    }
    // A form that brings no links of its own goes into the folder it came with.
    const std::string& folder = formFolder[i];
    if (!linked && !folder.empty()) {
      TRowSet& links = dm.odsLoadLinks;
      links.Open();
      bool present = false;
      for (int row = 0; row < links.RowCount() && !present; ++row) {
        present =
            links.RowValue(row, "DFM_ID").AsString() == form && links.RowValue(row, "FOLDER_ID").AsString() == folder;
      }
      if (!present) {
        links.Insert();
        links.SetFieldValue("DFM_ID", form);
        links.SetFieldValue("FOLDER_ID", folder);
        links.SetFieldValue("RMFOLDER_RMDFM_ID", "1");
        links.SetFieldValue("MENU_ORDER", std::int64_t{1});
        links.Post();
      }
    }
    const bool linksWritten = Apply(session_, dm,
                                    {&dm.odsLoadVariables, &dm.odsLoadQueryVariable, &dm.odsLoadReportAccess,
                                     &dm.odsLoadFolderAccess, &dm.odsLoadLinks},
                                    errors);
    dm.oqryAfterLoadReport.Execute();
    if (written[i] && linksWritten) ++imported;
  }
  finish(imported);
}

}  // namespace tarvix
