#pragma once
// The report import: writes the rows of one report bundle (a ZIP of Main.txt files and column
// files, one directory per row) into the report-module tables through the served database's
// pck_report procedures. Nothing is committed here.

#include <memory>
#include <string>
#include <vector>

namespace platform::db {
class Session;
}
namespace platform::zip {
class Reader;
}

namespace tarvix {

class TReportLoading {
 public:
  // bundle: the bundle's bytes, not owned, must outlive the object; null is an internal
  // consistency error "Не вдалося завантажити архів з потоку". session: the main session.
  TReportLoading(const std::string* bundle, platform::db::Session& session);
  ~TReportLoading();

  // Imports every form of the bundle and appends ImportedCountText(n) to messages, n counting
  // the forms written, then a line for each form of Info.txt the bundle does not carry.
  // A batch that fails to write is reported to the operator, is undone alone (a savepoint) and
  // appends its text to errors; the import goes on. An Info.txt naming no form or one form twice,
  // and a row directory without Main.txt, refuse the bundle before anything is written, each
  // named in errors. Other errors propagate.
  void Import(std::vector<std::string>& messages, std::vector<std::string>& errors);

 private:
  const std::string* bundle_;
  platform::db::Session& session_;
  std::unique_ptr<platform::zip::Reader> zip_;
};

// What refuses a report bundle before anything is written, one line each (empty: none): not a
// ZIP archive, no Info.txt, an Info.txt that names no form or a form twice, a row directory
// without Main.txt or with an empty one. The package builder refuses such a bundle too.
std::vector<std::string> ReportBundleProblems(const std::string& bundle);

// "Імпортовано <count> звіт|звіти|звітів\r\n", the noun in the form the count takes.
std::string ImportedCountText(int count);

}  // namespace tarvix
