#include "shared/forms/libErrorDlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <atomic>

#include "shared/forms/uButtonRow.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {
namespace {

std::atomic<bool> g_terminationRequested{false};

}  // namespace

TfrmErrorDlg::TfrmErrorDlg(const std::string& caption, const std::string& message, const std::string& details,
                           QWidget* parent)
    : TfrmMessageMemo(caption, message, false, parent) {
  // Resizable, as the details it may show grow; only the close box in the caption bar.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // The message wraps (a path with it): nothing of it is cut at the right edge.
  memDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memDetail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  memDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  cbTerminate = new QCheckBox(QStringLiteral("Припинити роботу"), pnlBottom);
  cbTerminate->setObjectName(QStringLiteral("cbTerminate"));
  cbTerminate->setChecked(false);
  btnDetail = new QPushButton(QStr(StandardButton(TMsgDlgButtonKind::Details).caption), pnlBottom);
  btnDetail->setObjectName(QStringLiteral("btnDetail"));
  FitButtonToCaption(btnDetail, 75, 25);
  btnDetail->setEnabled(!details.empty());
  // The panel's row is: stretch, btnOk.
  auto* row = static_cast<QBoxLayout*>(pnlBottom->layout());
  row->insertWidget(0, cbTerminate);
  row->insertWidget(2, btnDetail, 0, Qt::AlignTop);

  memErrorDetail = new QPlainTextEdit(this);
  memErrorDetail->setObjectName(QStringLiteral("memErrorDetail"));
  memErrorDetail->setReadOnly(true);
  memErrorDetail->setFixedHeight(124);
  // The server's reason is read whole, however long its lines.
  memErrorDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memErrorDetail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QPalette face = memErrorDetail->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  memErrorDetail->setPalette(face);
  memErrorDetail->installEventFilter(this);
  memErrorDetail->setPlainText(QStr(details));
  memErrorDetail->hide();
  static_cast<QBoxLayout*>(layout())->addWidget(memErrorDetail);

  setTabOrder(cbTerminate, btnDetail);
  setTabOrder(btnDetail, btnOk);
  connect(btnDetail, &QPushButton::clicked, this, [this] { btnDetailClick(); });
  btnOk->setFocus();
}

void TfrmErrorDlg::btnOkClick() {
  if (cbTerminate->isChecked()) RequestTermination();
  accept();
}

void TfrmErrorDlg::btnDetailClick() { memErrorDetail->setVisible(memErrorDetail->isHidden()); }

void RequestTermination() {
  g_terminationRequested = true;
  // Queued, so that the window that asked closes first and the main loop then ends.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  }
}

bool TerminationRequested() { return g_terminationRequested; }

void ResetTerminationForTests() { g_terminationRequested = false; }

void ShowErrorDialogWindow(const std::string& caption, const std::string& message, const std::string& details) {
  TfrmErrorDlg dialog(caption, message, details);
  dialog.exec();
}

}  // namespace shared
