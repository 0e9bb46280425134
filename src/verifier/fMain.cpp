/*
 * Builds the verification results window: a read-only text area above a footer with a save button
 * and a close button. InitVerifier must run before ExecuteChecks, which needs the runner's
 * prepared rows and a recorded version. The checks run on a worker thread while a wait window
 * keeps the program responsive. Each failed check's explanation is collected and handed to
 * AddCheckResult once the worker has finished. Lines marked as headings are shown in bold, and the
 * save button writes the shown lines to a file.
 */
#include "verifier/fMain.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "shared/forms/fFormThread.h"
#include "shared/forms/uButtonRow.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "verifier/cVerifier.h"

namespace verifier {
namespace {

// Starting size handed to FitToScreen, which may shrink it to the screen.
constexpr int kWidth = 800;
constexpr int kHeight = 600;
// Small enough for a 1366×768 screen at scale factor 2; the footer keeps its buttons.
constexpr int kMinimumWidth = 400;
constexpr int kMinimumHeight = 240;
constexpr int kFooterHeight = 34;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
// Shown in the wait window while the worker runs the checks.
constexpr const char* kWaitText = "Зачекайте, виконуються перевірки бази даних ...";

// Makes a footer button that Enter does not press while it has focus, since a dialog's push
// buttons are otherwise auto-default.
QPushButton* FooterButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(shared::QStr(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  shared::FitButtonToCaption(button, kButtonWidth, kButtonHeight);
  return button;
}

// A line of a check's text that is a heading marker ("/Назва перевірки/") gives the heading's
// text; any other line gives a null string.
QString HeadingOf(const QString& line) {
  const QString trimmed = line.trimmed();
  // At least three characters are needed so that a lone "/" or "//", which both start and end with
  // a slash, stays plain text; "  /A/ " gives "A".
  if (trimmed.size() < 3 || !trimmed.startsWith(QLatin1Char('/')) || !trimmed.endsWith(QLatin1Char('/'))) return {};
  return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

void ShowError(const std::string& text) {
  shared::ShowMessageDlg(text, shared::TMsgDlgKind::Error, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent) {
  setWindowTitle(shared::QStr("Верифікація бази"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setMinimumSize(kMinimumWidth, kMinimumHeight);

  mmCheckResult_ = new QPlainTextEdit(this);
  mmCheckResult_->setObjectName(QStringLiteral("mmCheckResult"));
  mmCheckResult_->setReadOnly(true);
  // Long lines wrap: the window may be narrow on a small screen.
  mmCheckResult_->setLineWrapMode(QPlainTextEdit::WidgetWidth);

  plFooter_ = new QWidget(this);
  plFooter_->setObjectName(QStringLiteral("plFooter"));
  btSaveTo_ = FooterButton(plFooter_, "btSaveTo", "&Зберегти");
  btClose_ = FooterButton(plFooter_, "btClose", "За&крити");
  // The footer keeps 34 px for 25 px buttons and grows with them: buttons fitted to 29 px give a
  // 38 px footer.
  const int buttonHeight = std::max(btSaveTo_->height(), btClose_->height());
  const int footerHeight = kFooterHeight - kButtonHeight + buttonHeight;
  plFooter_->setFixedHeight(footerHeight);
  // 6 px above the buttons, 5 px between them, 3 px to the right edge.
  auto* buttons = new QHBoxLayout(plFooter_);
  // The bottom margin takes what is left: 34 - 6 - 25 = 3 px for 25 px buttons.
  buttons->setContentsMargins(0, 6, 3, footerHeight - 6 - buttonHeight);
  buttons->setSpacing(5);
  buttons->addStretch();
  buttons->addWidget(btSaveTo_);
  buttons->addWidget(btClose_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(mmCheckResult_);
  layout->addWidget(plFooter_);

  connect(btSaveTo_, &QPushButton::clicked, this, [this] { btSaveToClick(); });
  connect(btClose_, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  shared::FitToScreen(this, QSize(kWidth, kHeight));
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormDestroy() { mmCheckResult_->clear(); }

// PrepareChecks throws on any failure, so reaching the return means the runner is ready; each call
// replaces the runner made by an earlier one.
bool TfrmMain::InitVerifier(const TVerifierSession* session) {
  verifier_ = std::make_unique<TcVerifier>();
  verifier_->SetOnCheckResult([this](const std::string& text) { AddCheckResult(text); });
  verifier_->SetSession(session);
  verifier_->PrepareChecks();
  return true;
}

bool TfrmMain::ExecuteChecks() {
  if (!verifier_) throw std::runtime_error("Датасет верифікацій не ініціалізовано");
  mmCheckResult_->clear();
  // With no loaded rows there is nothing to run, so the result is false and no warning is shown.
  if (verifier_->CheckRows().IsEmpty()) return false;
  const int version = verifier_->GetProgramVersion();
  if (version == -1) {
    // The warning is a dialog, so it is shown here on the window's thread before any worker
    // starts.
    TcVerifier::WarnNoVersion();
    return false;
  }
  // A slow check must not freeze the program's windows: the checks run on a worker thread
  // while this one paints the wait window and answers its cancel.
  std::vector<std::string> results;
  // While the worker runs, explanations only go into this vector, because the text area is a
  // widget and must only be touched from the window's thread.
  verifier_->SetOnCheckResult([&results](const std::string& text) { results.push_back(text); });
  std::exception_ptr failure;
  QEventLoop waiting;
  {
    // Ends the wait whichever way the block is left.
    struct EndWaitAtEnd {
      ~EndWaitAtEnd() { shared::EndWait(); }
    } endWait;
    shared::StartWait(kWaitText);
    // The wait window's cancel stops the running statement; the run then throws, and that
    // exception lands in failure below.
    shared::SetWaitCancel([] { TcVerifier::CancelRunning(); });
    std::thread worker([this, version, &failure, &waiting] {
      try {
        verifier_->RunChecksOf(version);
      } catch (...) {
        // Any exception, TCheckRefused or a database error, is carried to this thread and rethrown
        // after the wait window has gone.
        failure = std::current_exception();
      }
      // Queued, so quit runs on the loop's own thread. If it is posted before exec() starts, it
      // waits in the queue and still ends the loop.
      QMetaObject::invokeMethod(&waiting, &QEventLoop::quit, Qt::QueuedConnection);
    });
    waiting.exec();
    // Posting quit is the worker's last step, so join returns at once; after it, failure and
    // results are no longer written by the worker.
    worker.join();
  }
  // Restores the direct handler, so later results reach the text area again.
  verifier_->SetOnCheckResult([this](const std::string& text) { AddCheckResult(text); });
  // A failure discards the collected results, so none of them are shown.
  if (failure) std::rethrow_exception(failure);
  for (const std::string& text : results) AddCheckResult(text);
  return !mmCheckResult_->document()->isEmpty();
}

void TfrmMain::AddCheckResult(const std::string& text) {
  if (text.empty()) return;
  QString lines = shared::QStr(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // CR LF becomes LF before bare CRs are replaced, so "a\r\nb\rc" gives the three lines a, b and
  // c, with no empty line after a.
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));

  QTextCharFormat plain;
  plain.setFontWeight(QFont::Normal);
  QTextCharFormat heading;
  heading.setFontWeight(QFont::Bold);
  QTextCursor cursor(mmCheckResult_->document());
  cursor.movePosition(QTextCursor::End);
  // The first line goes into the empty document's existing block; every later line, and the first
  // line of any later text, opens a new block.
  bool newBlock = !mmCheckResult_->document()->isEmpty();
  for (const QString& line : lines.split(QLatin1Char('\n'))) {
    if (newBlock) cursor.insertBlock();
    newBlock = true;
    const QString title = HeadingOf(line);
    if (title.isNull()) {
      cursor.insertText(line, plain);
    } else {
      cursor.insertText(title, heading);
    }
  }
}

void TfrmMain::btSaveToClick() {
  QFileDialog dialog(this, shared::QStr("Зберегти результати в файл"));
  // Qt's own dialog: the same on every desktop, and one the window tests can drive. The
  // overwrite question is the one every window asks.
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Text files (*.TXT *.LOG)"));
  dialog.selectFile(QStringLiteral("verifier.log"));
  shared::PrepareFileDialog(&dialog);
  std::string path;
  for (;;) {
    // Cancel, or an accept with no file selected, writes nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    path = shared::StdStr(dialog.selectedFiles().constFirst());
    // Declined: back in the file dialog, as Qt's own question would do.
    if (!platform::fs::FileExists(path) || shared::ConfirmOverwrite(path)) break;
  }

  std::string content;
  // An empty document still has one empty block; starting from an invalid block writes an empty
  // file instead of a lone CR LF.
  for (QTextBlock block = mmCheckResult_->document()->isEmpty() ? QTextBlock() : mmCheckResult_->document()->begin();
       block.isValid(); block = block.next()) {
    // Every line ends with CR LF, the last one included.
    content += shared::StdStr(block.text()) + "\r\n";
  }
  try {
    platform::fs::WriteFile(path, content);
  } catch (const std::exception& e) {
    // A write failure is shown to the operator and not passed on.
    ShowError(e.what());
  }
}

}  // namespace verifier
