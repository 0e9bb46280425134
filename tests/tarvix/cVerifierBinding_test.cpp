/*
 * Tests TVerifierBinding, which saves a verifier library carried as a payload into a folder, loads
 * it and calls its verification entry point. The fixture's Binding helper builds one with a save
 * callback that records every requested payload name and copies the given shared object into
 * place, or throws when none is given, so each load outcome can be driven. The stub library's
 * behaviour is chosen per test through the TVX_VERIFIER_STUB environment variable, and in echo
 * mode the session's logon values come back in the failure text.
 */
#include "tarvix/cVerifierBinding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/db_session.h"
#include "platform/filesystem.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tarvix {
namespace {

const std::string kBin = TVX_BIN_DIR;

class VerifierBindingTest : public ::testing::Test {
 protected:
  // These logon values reappear in the echo case's expected failure text, separated by '|'.
  VerifierBindingTest() { session_.SetLogon("patch_user", "Secret 1", "dbhost:5432/served"); }

  // A binding whose carried library is the given file (empty: the payload is missing).
  std::unique_ptr<TVerifierBinding> Binding(const std::string& library) {
    // The folder is passed with its trailing slash. LibraryPath is expected to be this folder
    // followed by Verifier.dll.
    return std::make_unique<TVerifierBinding>(
        dir_.str() + "/",
        [this, library](const std::string& name, const std::string& file) {
          saved_.push_back(name);
          // An empty library stands for a missing payload: the callback throws, as a failed save
          // would.
          if (library.empty()) throw std::runtime_error("no payload " + name);
          platform::fs::CopyFile(library, file, true);
        },
        session_);
  }

  testsupport::TempDir dir_;
  platform::db::Session session_;
  // Every payload name the binding asked to save, in call order. A test uses it to show the
  // library is saved only once.
  std::vector<std::string> saved_;
};

TEST_F(VerifierBindingTest, AnswersAndFailureTexts) {
  const std::string stub = kBin + "/libtvx_verifier_stub.so";
  const std::string notElf = dir_.write("text.so", "not a library");
  static const struct {
    const char* name;
    std::string library;
    const char* mode;
    bool passed;
    std::string failure;
  } cases[] = {
      {"no problems", stub, "pass", true, ""},
      {"problems shown by the library", stub, "fail", false, ""},
      {"an error in the library carries its message", stub, "echo", false,
       "Валідація викликала неочікувану помилку:\r\npatch_user|dbhost:5432/served|8"},
      {"no entry point", kBin + "/libtvx_update_noexport.so", "pass", false, "Метод перевірки не знайдено."},
      {"missing payload", "", "pass", false, "Не вдалося завантажити бібліотеку."},
      {"not a library", notElf, "pass", false, "Не вдалося завантажити бібліотеку."},
  };
  for (const auto& c : cases) {
    testsupport::ScopedEnv mode("TVX_VERIFIER_STUB", c.mode);
    auto binding = Binding(c.library);
    // Preset to a non-empty value so each case proves that RunVerification overwrites the failure
    // text. It must be cleared both on success and when the library itself reports problems.
    std::string failure = "stale";
    EXPECT_EQ(binding->RunVerification(failure), c.passed) << c.name;
    EXPECT_EQ(failure, c.failure) << c.name;
    // The path is the same whether or not loading worked.
    EXPECT_EQ(binding->LibraryPath(), dir_.str() + "/Verifier.dll");
    if (!binding->IsLoaded()) {
      // A binding that failed to load must leave no library file in the folder.
      EXPECT_FALSE(platform::fs::FileExists(binding->LibraryPath())) << c.name << ": nothing left behind";
    }
  }
}

TEST_F(VerifierBindingTest, LoadsOnceAndDeletesTheFileWhenItGoes) {
  testsupport::ScopedEnv mode("TVX_VERIFIER_STUB", "pass-once");
  auto binding = Binding(kBin + "/libtvx_verifier_stub.so");
  std::string failure;
  EXPECT_TRUE(binding->RunVerification(failure));
  // The library file stays on disk while the binding holds it loaded.
  EXPECT_TRUE(platform::fs::FileExists(binding->LibraryPath()));
  // The same loaded library answers again: its call counter goes on.
  EXPECT_FALSE(binding->RunVerification(failure));
  // There is one save request across two calls: the payload is written and loaded once.
  EXPECT_EQ(saved_, std::vector<std::string>{"PatchVerifier"});
  const std::string path = binding->LibraryPath();
  binding.reset();
  // Destroying the binding deletes the library file.
  EXPECT_FALSE(platform::fs::FileExists(path));
}

// A signal or the operator's stop reaches the checks inside the library's call.
TEST_F(VerifierBindingTest, CancelEndsTheLibrarysCallInProgress) {
  testsupport::ScopedEnv mode("TVX_VERIFIER_STUB", "wait");
  auto binding = Binding(kBin + "/libtvx_verifier_stub.so");
  TVerifierBinding::CancelRunning();  // no call in progress: nothing to cancel, nothing kept
  std::atomic<bool> done{false};
  std::string failure;
  bool passed = true;
  // The call runs on its own thread so that the main thread can cancel it while it is in progress.
  std::thread run([&] {
    passed = binding->RunVerification(failure);
    done = true;
  });
  // The call starts a moment after the thread; cancel until it has ended.
  for (int i = 0; i < 3000 && !done; ++i) {
    // Cancel is repeated every 10 ms because a cancel sent before the call has begun has nothing
    // to end. The 3000 attempts limit the wait to about 30 seconds.
    binding->Cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.join();
  EXPECT_FALSE(passed);
  // A cancelled call is reported like an error raised inside the library, with the cancel text
  // after the CRLF.
  EXPECT_EQ(failure, "Валідація викликала неочікувану помилку:\r\ncancelled");
}

}  // namespace
}  // namespace tarvix
