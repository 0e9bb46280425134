/*
 * Builds the memo window: a read-only text area that always scrolls vertically sits above a bottom
 * panel with OK at its right, in a column with no margins. The public constructor makes OK the
 * default button; derived windows choose through the protected one. Key presses in the area go
 * through eventFilter to memErrorKeyDown, which makes Ctrl+A select the text, and OK accepts the
 * dialog. ShowMessageMemoWindow builds a memo on the stack and runs it modally.
 */
#include "shared/forms/libMessageMemo.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shared/forms/uButtonRow.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {
namespace {

// Design size, handed to FitToScreen, which shrinks it to the screen's room.
constexpr int kWidth = 483;
constexpr int kHeight = 398;
// Small enough for any screen, large enough that the panel's row is never squeezed.
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 160;
// Base size of OK; FitButtonToCaption enlarges it where the caption needs more.
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;

}  // namespace

TfrmMessageMemo::TfrmMessageMemo(const std::string& caption, const std::string& text, QWidget* parent)
    : TfrmMessageMemo(caption, text, true, parent) {}

TfrmMessageMemo::TfrmMessageMemo(const std::string& caption, const std::string& text, bool okIsDefault, QWidget* parent)
    : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setWindowTitle(QStr(caption));

  memDetail = new QPlainTextEdit(this);
  memDetail->setObjectName(QStringLiteral("memDetail"));
  memDetail->setReadOnly(true);
  // Black on white whatever the style's palette.
  QPalette white = memDetail->palette();
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Text, Qt::black);
  memDetail->setPalette(white);
  // Lines wrap at the widget's width, so only the vertical bar is ever needed.
  memDetail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memDetail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Tab never lands in the area, so focus stays on OK until the text is clicked.
  memDetail->setFocusPolicy(Qt::ClickFocus);
  memDetail->installEventFilter(this);
  memDetail->setPlainText(QStr(text));

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
  // 41 pixels, or more where the buttons' font needs it.
  pnlBottom->setMinimumHeight(41);
  // Fixed height, so all extra height goes to memDetail, the column's only stretching item.
  pnlBottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // OK is named as in every other window.
  btnOk = new QPushButton(QStr(StandardButton(TMsgDlgButtonKind::OK).caption), pnlBottom);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  FitButtonToCaption(btnOk, kButtonWidth, kButtonHeight);
  btnOk->setDefault(okIsDefault);
  // 8 from the panel's top, 10 from its right edge; derived windows add to this row.
  auto* row = new QHBoxLayout(pnlBottom);
  row->setContentsMargins(8, 8, 10, 8);
  row->setSpacing(8);
  // The stretch pushes OK, and any buttons added after it, to the right edge.
  row->addStretch(1);
  row->addWidget(btnOk, 0, Qt::AlignTop);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(memDetail, 1);
  column->addWidget(pnlBottom);

  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // With focus on OK, Enter presses it even when okIsDefault is false.
  btnOk->setFocus();
  // Set before FitToScreen, which lowers this minimum to the fitted size on a small screen, for
  // example to 300 × 150 where that is all the room there is.
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  FitToScreen(this, QSize(kWidth, kHeight));
}

void TfrmMessageMemo::btnOkClick() { accept(); }

bool TfrmMessageMemo::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps the key from the text area; every other event goes to the base filter.
  if (event->type() == QEvent::KeyPress && memErrorKeyDown(watched, static_cast<const QKeyEvent&>(*event))) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TfrmMessageMemo::memErrorKeyDown(QObject* sender, const QKeyEvent& event) {
  // Ctrl is tested as a bit, so Ctrl+Shift+A also qualifies.
  if (!(event.modifiers() & Qt::ControlModifier) || event.key() != Qt::Key_A) return false;
  // qobject_cast gives null for a sender that is not a QPlainTextEdit, and memDetail is used
  // instead.
  auto* area = qobject_cast<QPlainTextEdit*>(sender);
  (area != nullptr ? area : memDetail)->selectAll();
  return true;
}

void ShowMessageMemoWindow(const std::string& caption, const std::string& text) {
  // Lives on the stack; exec() blocks until the memo is closed.
  TfrmMessageMemo memo(caption, text);
  memo.exec();
}

}  // namespace shared
