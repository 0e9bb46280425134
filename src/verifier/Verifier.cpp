// The export of the verification library. Nothing of the caller but the three logon values is
// used, and no exception crosses the C boundary: whatever kept the checks from running to their
// end (preparing, the own logon, the version query, a check) comes back in session->error.
#include <QApplication>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/encoding.h"
#include "shared/forms/libMessageDlg.h"
#include "shared/libDialogs.h"
#include "verifier/Verifier.h"
#include "verifier/cVerifier.h"
#include "verifier/fMain.h"

// ELF has no version resource; this section stands in for it (readelf -p .tvx_version).
__attribute__((used, section(".tvx_version"))) static const char kVersionInfo[] =
    "ProductName=Zirizidaroz\0FileVersion=1.0.0.0\0ProductVersion=1.0.0.0";

namespace {

// The dialog front end of one call, restored when the call ends.
class TDialogFrontEnd {
 public:
  explicit TDialogFrontEnd(bool windows)
      : previous_(shared::SetMessageDlgBackend(
            windows ? std::unique_ptr<shared::IMessageDlgBackend>(std::make_unique<shared::TQtMessageDlgBackend>())
                    : std::make_unique<shared::TConsoleMessageDlg>())) {}
  ~TDialogFrontEnd() { shared::SetMessageDlgBackend(std::move(previous_)); }
  TDialogFrontEnd(const TDialogFrontEnd&) = delete;
  TDialogFrontEnd& operator=(const TDialogFrontEnd&) = delete;

 private:
  std::unique_ptr<shared::IMessageDlgBackend> previous_;
};

constexpr const char* kUnknownError = "Невідома помилка бібліотеки верифікації";

void ShowError(const std::string& text) {
  shared::ShowMessageDlg(text, shared::TMsgDlgKind::Error, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
}

bool RunInWindow(const TVerifierSession* session) {
  auto form = std::make_unique<verifier::TfrmMain>();
  bool result = false;
  if (form->InitVerifier(session)) result = form->ExecuteChecks();
  if (result) form->exec();
  return result;
}

// A console run of the patch program has no window system: the results go to stderr.
bool RunOnConsole(const TVerifierSession* session) {
  std::vector<std::string> results;
  verifier::TcVerifier runner;
  runner.SetOnCheckResult([&results](const std::string& text) {
    if (!text.empty()) results.push_back(text);
  });
  runner.SetSession(session);
  runner.PrepareChecks();
  runner.RunChecks();
  if (results.empty()) return false;

  std::string text = "Верифікація бази:\n";
  for (std::string result : results) {
    std::string lines;
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (result[i] == '\r') {
        if (i + 1 < result.size() && result[i + 1] == '\n') ++i;
        lines += '\n';
      } else {
        lines += result[i];
      }
    }
    text += lines + "\n";
  }
  std::cerr << platform::encoding::ToConsole(text);
  std::cerr.flush();
  return true;
}

bool CanCarryError(const TVerifierSession* session) {
  return session != nullptr && session->error != nullptr && session->errorCapacity > 0;
}

void SetError(TVerifierSession* session, const char* message) {
  if (!CanCarryError(session)) return;
  std::size_t length = std::min(std::strlen(message), session->errorCapacity - 1);
  // Never end inside a UTF-8 sequence.
  if (length < std::strlen(message)) {
    while (length > 0 && (static_cast<unsigned char>(message[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(session->error, message, length);
  session->error[length] = '\0';
}

// Checks that could not run must never read as passed: the error goes back to the caller, or,
// where it has nowhere to go, to the operator, and the call refuses.
bool EndWithError(TVerifierSession* session, const char* message) {
  if (CanCarryError(session)) {
    SetError(session, *message != '\0' ? message : kUnknownError);
  } else {
    ShowError(message);
  }
  return !CanCarryError(session);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool RunVerifier(struct TVerifierSession* session) {
  SetError(session, "");
  try {
    const bool windows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    TDialogFrontEnd frontEnd(windows);
    try {
      return windows ? RunInWindow(session) : RunOnConsole(session);
    } catch (const std::exception& e) {
      return EndWithError(session, e.what());
    } catch (...) {
      return EndWithError(session, kUnknownError);
    }
  } catch (...) {
    // Not even the dialog front end: the error cannot be shown, only handed back.
    SetError(session, kUnknownError);
    return !CanCarryError(session);
  }
}

extern "C" __attribute__((visibility("default"))) void CancelVerifier(void) { verifier::TcVerifier::CancelRunning(); }

static_assert(std::is_same_v<decltype(&RunVerifier), TRunVerifier>, "RunVerifier must match TRunVerifier");
static_assert(std::is_same_v<decltype(&CancelVerifier), TCancelVerifier>, "CancelVerifier must match TCancelVerifier");
