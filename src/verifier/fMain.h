#pragma once
// The results window of the verification library: runs the checks through its own runner and
// lists the explanation of every failed check, which the operator can save to a file.

#include <QDialog>
#include <memory>
#include <string>

#include "verifier/Verifier.h"

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace verifier {

class TcVerifier;

class TfrmMain : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Creates the runner, makes AddCheckResult its handler, hands it the session and prepares the
  // checks. Errors propagate: checks that cannot be prepared must not read as passed.
  bool InitVerifier(const TVerifierSession* session);
  // Runs the checks into mmCheckResult (emptied first); true when it holds text afterwards.
  // Database errors propagate.
  bool ExecuteChecks();
  // Appends a non-empty text as a new line; a bare CR inside it breaks the line.
  void AddCheckResult(const std::string& text);
  // Asks for a file and writes the lines of mmCheckResult to it with CR LF breaks (UTF-8).
  void btSaveToClick();

  QPlainTextEdit* mmCheckResult() const { return mmCheckResult_; }
  QWidget* plFooter() const { return plFooter_; }
  QPushButton* btSaveTo() const { return btSaveTo_; }
  QPushButton* btClose() const { return btClose_; }

 private:
  void FormDestroy();

  QPlainTextEdit* mmCheckResult_ = nullptr;
  QWidget* plFooter_ = nullptr;
  QPushButton* btSaveTo_ = nullptr;
  QPushButton* btClose_ = nullptr;
  std::unique_ptr<TcVerifier> verifier_;
};

}  // namespace verifier
