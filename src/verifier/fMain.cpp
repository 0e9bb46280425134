#include "verifier/fMain.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTextBlock>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/filesystem.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"
#include "verifier/cVerifier.h"

namespace verifier {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFooterHeight = 34;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

QPushButton* FooterButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(shared::QStr(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(kButtonWidth, kButtonHeight);
  button->setAutoDefault(false);
  shared::FitButtonFont(button);
  return button;
}

void ShowError(const std::string& text) {
  shared::ShowMessageDlg(text, shared::TMsgDlgKind::Error, shared::Buttons({shared::TMsgDlgButtonKind::OK}));
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QDialog(parent) {
  setWindowTitle(shared::QStr("Верифікація бази"));
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);

  mmCheckResult_ = new QPlainTextEdit(this);
  mmCheckResult_->setObjectName(QStringLiteral("mmCheckResult"));
  mmCheckResult_->setReadOnly(true);
  mmCheckResult_->setLineWrapMode(QPlainTextEdit::NoWrap);

  plFooter_ = new QWidget(this);
  plFooter_->setObjectName(QStringLiteral("plFooter"));
  plFooter_->setFixedHeight(kFooterHeight);
  btSaveTo_ = FooterButton(plFooter_, "btSaveTo", "Зберегти");
  btClose_ = FooterButton(plFooter_, "btClose", "Закрити");
  // 6 px above the buttons, 5 px between them, 3 px to the right edge.
  auto* buttons = new QHBoxLayout(plFooter_);
  buttons->setContentsMargins(0, 6, 3, kFooterHeight - 6 - kButtonHeight);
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
}

TfrmMain::~TfrmMain() { FormDestroy(); }

void TfrmMain::FormDestroy() { mmCheckResult_->clear(); }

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
  verifier_->RunChecks();
  return !mmCheckResult_->document()->isEmpty();
}

void TfrmMain::AddCheckResult(const std::string& text) {
  if (text.empty()) return;
  QString lines = shared::QStr(text);
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  mmCheckResult_->appendPlainText(lines);
}

void TfrmMain::btSaveToClick() {
  QFileDialog dialog(this, shared::QStr("Зберегти результати в файл"));
  // Qt's own dialog: the same on every desktop, and one the window tests can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Text files (*.TXT *.LOG)"));
  dialog.selectFile(QStringLiteral("verifier.log"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string path = shared::StdStr(dialog.selectedFiles().constFirst());

  std::string content;
  for (QTextBlock block = mmCheckResult_->document()->isEmpty() ? QTextBlock() : mmCheckResult_->document()->begin();
       block.isValid(); block = block.next()) {
    content += shared::StdStr(block.text()) + "\r\n";
  }
  try {
    platform::fs::WriteFile(path, content);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

}  // namespace verifier
