#pragma once
// The verification library as the patch program meets it: the built file loaded with dlopen.
// Every test loads its own copy from a folder of its own, so that the files the library
// extracts beside itself are the test's alone (a path loaded twice is one library).

#include <map>
#include <string>
#include <vector>

#include "support/pg_test_env.h"
#include "support/temp_dir.h"
#include "verifier/Verifier.h"

namespace verifier::testing {

// The shipped library (with its check rows) and the image it is stamped from.
std::string ShippedLibraryPath();
std::string ImagePath();
// A payload of the shipped library ("XML_VERIFIER", "TRANSFORM_FILE").
std::string ShippedPayload(const std::string& name);

// A check-row document of the given rows (program version, statement), ASCII text only.
struct TRow {
  std::string progVersion;
  std::string sql;
};
std::string RowsDocument(const std::vector<TRow>& rows);

class TLoadedVerifier {
 public:
  // A byte-for-byte copy of the shipped library.
  TLoadedVerifier();
  // The image with these payloads (name -> content), none when empty.
  explicit TLoadedVerifier(const std::map<std::string, std::string>& payloads);

  bool Run(TVerifierSession* session) const { return run_(session); }
  void Cancel() const { cancel_(); }
  const std::string& Folder() const { return folder_; }
  // Names of everything in the library's folder but the library itself.
  std::vector<std::string> FilesBeside() const;

 private:
  void Load();

  testsupport::TempDir dir_;
  std::string folder_;
  std::string path_;
  TRunVerifier run_ = nullptr;
  TCancelVerifier cancel_ = nullptr;
};

// Logon values plus the error buffer, kept alive for the call.
class TLogon {
 public:
  TLogon(std::string user, std::string password, std::string database = {});
  // The session points into the object.
  TLogon(const TLogon&) = delete;
  TLogon& operator=(const TLogon&) = delete;
  TVerifierSession* Session() { return &session_; }
  std::string Error() const { return error_; }

 private:
  std::string user_, password_, database_;
  char error_[1024] = "not cleared";
  TVerifierSession session_{};
};

// A role with the served schema installed and a session of its own for the test data.
class VerifierDbTest : public testsupport::PgTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the statements on the role's session and commits.
  void Execute(const std::vector<std::string>& statements);
  // Sets (or, with nullptr, deletes) a dict_setting row.
  void SetSetting(const std::string& id, const char* value);
  // Empties the tables the shipped checks read and dict_setting.
  void ClearData();
  // Data on which checks 1 to 5 all fail, each listing records named in the test.
  void InsertFailingData();
  TLogon RoleLogon() const;

  platform::db::Session& Data() { return *data_; }

 private:
  std::unique_ptr<platform::db::Session> data_;
};

// The markers each shipped check lists for InsertFailingData(), by check ID.
extern const char* const kFailingMarker[6];

}  // namespace verifier::testing
