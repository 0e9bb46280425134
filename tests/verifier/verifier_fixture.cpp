/*
 * Support code for the verification-library tests. It reads payloads out of the shipped library,
 * writes check-row documents, and gives each TLoadedVerifier its own copy or stamped image of the
 * library in a temporary folder before resolving the run and cancel exports with dlopen and dlsym.
 * TLogon keeps the logon strings and an error buffer alive, with a TVerifierSession pointing into
 * them. VerifierDbTest installs the served schema for a role, opens its own session, and offers
 * helpers that change data and commit, including a data set on which every shipped check fails.
 */
#include "verifier_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "platform/db_session.h"
#include "platform/resources.h"
#include "support/served_schema.h"

namespace verifier::testing {

namespace fs = std::filesystem;

// Indexed by check ID, so entry 0 is unused. Each string is text that the check lists for the
// records InsertFailingData writes.
const char* const kFailingMarker[6] = {
    nullptr,
    "Ліцей №1 (код 10, діагнозів: 2)",
    "Звіт за 2005 (навчальний рік 2005)",
    "Спецшкола №3 (код 20)",
    "Санаторна школа №1 (код 30)",
    "встановлена версія 1.0.2.3",
};

std::string ShippedLibraryPath() { return TVX_VERIFIER_LIB_DIR "/libVerifier.so"; }

std::string ImagePath() { return TVX_VERIFIER_LIB_DIR "/libVerifierImage.so"; }

// Payload names are looked up in lower case, so "XML_VERIFIER" is found under "xml_verifier". The
// library file is read again on every call, and a missing payload throws.
std::string ShippedPayload(const std::string& name) {
  auto payloads = platform::resources::ReadPayloads(ShippedLibraryPath());
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto found = payloads.find(lower);
  if (found == payloads.end()) throw std::runtime_error("the shipped library carries no " + name);
  return found->second;
}

// The SQL has '<', '&' and '"' escaped, and the version is written as given. The ID is the row
// number mod 10, so it always fits a width of one digit, while ABOUT keeps the full number: the
// 12th row gets ID 2 and ABOUT 12.
std::string RowsDocument(const std::vector<TRow>& rows) {
  std::string xml = "<?xml version=\"1.0\"?>\n<ROWDATA>\n";
  int id = 0;
  for (const TRow& row : rows) {
    std::string sql;
    for (char c : row.sql) {
      if (c == '<') {
        sql += "&lt;";
      } else if (c == '&') {
        sql += "&amp;";
      } else if (c == '"') {
        sql += "&quot;";
      } else {
        sql += c;
      }
    }
    ++id;
    xml += "<ROW><ID>" + std::to_string(id % 10) + "</ID><SQL>" + sql + "</SQL><PROG_VERSION>" + row.progVersion +
           "</PROG_VERSION><ABOUT>" + std::to_string(id) + "</ABOUT></ROW>\n";
  }
  return xml + "</ROWDATA>\n";
}

// folder_ is built from dir_, which works because dir_ is declared first and so is constructed
// first.
TLoadedVerifier::TLoadedVerifier() : folder_(dir_.str()), path_(folder_ + "/libVerifier.so") {
  fs::copy_file(ShippedLibraryPath(), path_);
  Load();
}

TLoadedVerifier::TLoadedVerifier(const std::map<std::string, std::string>& payloads)
    : folder_(dir_.str()), path_(folder_ + "/libVerifier.so") {
  // Writes the unstamped image with the given payloads to this test's own path, instead of copying
  // the shipped file.
  platform::resources::Stamp(ImagePath(), payloads, path_);
  Load();
}

void TLoadedVerifier::Load() {
  // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here and not in
  // the middle of a run.
  void* handle = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  run_ = reinterpret_cast<TRunVerifier>(::dlsym(handle, TVX_RUN_VERIFIER_EXPORT));
  if (run_ == nullptr) throw std::runtime_error("the library exports no " TVX_RUN_VERIFIER_EXPORT);
  cancel_ = reinterpret_cast<TCancelVerifier>(::dlsym(handle, TVX_CANCEL_VERIFIER_EXPORT));
  if (cancel_ == nullptr) throw std::runtime_error("the library exports no " TVX_CANCEL_VERIFIER_EXPORT);
}

// Lists what the library left in its folder, skipping the library file itself.
std::vector<std::string> TLoadedVerifier::FilesBeside() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path() != path_) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The strings are moved into members first, so the c_str pointers stored in session_ refer to this
// object, which is why copying is deleted.
TLogon::TLogon(std::string user, std::string password, std::string database)
    : user_(std::move(user)), password_(std::move(password)), database_(std::move(database)) {
  session_.user = user_.c_str();
  session_.password = password_.c_str();
  session_.database = database_.c_str();
  session_.error = error_;
  // The library sees the whole 1024-byte buffer, which starts as "not cleared" so that a call that
  // never writes to it can be detected.
  session_.errorCapacity = sizeof error_;
}

void VerifierDbTest::SetUp() {
  PgTest::SetUp();
  // When PgTest skips or fails, data_ stays null. TearDown still runs and its reset is harmless.
  if (IsSkipped() || HasFatalFailure()) return;
  testsupport::InstallServedSchema(Cluster(), Role());
  data_ = std::make_unique<platform::db::Session>();
  SetLogonOf(*data_, Role());
  data_->Connect();
}

void VerifierDbTest::TearDown() {
  data_.reset();
  PgTest::TearDown();
}

// All statements run on one session and are committed together at the end.
void VerifierDbTest::Execute(const std::vector<std::string>& statements) {
  for (const std::string& sql : statements) platform::db::Query(*data_, sql).Execute();
  data_->Commit();
}

// Deleting first turns an existing value into a replacement. With nullptr the row is left absent.
void VerifierDbTest::SetSetting(const std::string& id, const char* value) {
  platform::db::Query remove(*data_, "delete from dict_setting where setting_id = :id");
  remove.SetVariable("id", id);
  remove.Execute();
  if (value != nullptr) {
    platform::db::Query insert(*data_, "insert into dict_setting (setting_id, setting_value) values (:id, :value)");
    insert.SetVariable("id", id);
    insert.SetVariable("value", value);
    insert.Execute();
  }
  data_->Commit();
}

// Rows of institution_defect are deleted before the dictionaries they name.
void VerifierDbTest::ClearData() {
  Execute({"delete from institution_defect", "delete from dict_institution", "delete from dict_defect",
           "delete from edited_report", "delete from dict_setting"});
}

void VerifierDbTest::InsertFailingData() {
  Execute({
      "insert into dict_setting values ('ORGANIZATION_KIND', '2'), ('PROGRAM_VERSION_STAT', '1.0.2.3')",
      "insert into dict_defect values (1, 'Порушення зору', 0), (2, 'Сколіоз', 1), (3, 'Порушення слуху', 0)",
      // 10: two defects (check 1); 20: special without a profile defect (check 3); 30: sanatorium
      // without a type-1 defect (check 4); 40 and 50 satisfy every check.
      "insert into dict_institution values (10, 'Ліцей №1', 1), (20, 'Спецшкола №3', 82), "
      "(30, 'Санаторна школа №1', 79), (40, 'Спецшкола №5', 78), (50, 'Санаторій №2', 79)",
      "insert into institution_defect values (10, 1), (10, 3), (20, 2), (30, 1), (40, 1), (50, 2)",
      "insert into edited_report values (1, 'Звіт за 2005', 2005), (2, 'Звіт за 2010', 2010)",
  });
}

// No database name is given, so the session uses the empty default.
TLogon VerifierDbTest::RoleLogon() const { return TLogon(Role().name, Role().password); }

}  // namespace verifier::testing
