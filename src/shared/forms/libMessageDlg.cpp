#include "shared/forms/libMessageDlg.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <algorithm>
#include <functional>

#include "shared/forms/libErrorDlg.h"
#include "shared/forms/libMessageMemo.h"
#include "shared/forms/uButtonRow.h"
#include "shared/forms/uGuiThread.h"
#include "shared/forms/uQtTools.h"

namespace shared {
namespace {

constexpr int kPictureSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonGap = 8;
constexpr int kMargin = 12;
// Below the text: the button row and the margins around it.
constexpr int kTextToBottom = 78;

QStyle::StandardPixmap KindPicture(TMsgDlgKind kind) {
  switch (kind) {
    case TMsgDlgKind::Warning:
      return QStyle::SP_MessageBoxWarning;
    case TMsgDlgKind::Error:
      return QStyle::SP_MessageBoxCritical;
    case TMsgDlgKind::Information:
      return QStyle::SP_MessageBoxInformation;
    case TMsgDlgKind::Confirmation:
    case TMsgDlgKind::Custom:
      break;
  }
  return QStyle::SP_MessageBoxQuestion;
}

// Messages are often built with CR LF; a Qt label draws a lone CR as a blank.
QString LabelText(const std::string& text) {
  QString label = QStr(text);
  label.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return label;
}

}  // namespace

TfrmMessageDlg::TfrmMessageDlg(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                               const std::string& caption, QWidget* parent)
    : QDialog(parent), kind_(kind), infos_(buttons), escapeIndex_(EscapeButtonIndex(buttons)) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QStr(caption.empty() ? KindCaption(kind) : caption));
  const bool custom = kind == TMsgDlgKind::Custom;

  imgMain_ = new QLabel(this);
  imgMain_->setObjectName(QStringLiteral("imgMain"));
  imgMain_->setGeometry(16, 16, kPictureSize, kPictureSize);
  if (custom) {
    imgMain_->hide();
  } else {
    imgMain_->setPixmap(style()->standardIcon(KindPicture(kind), nullptr, this).pixmap(kPictureSize, kPictureSize));
  }

  lblMessage_ = new QLabel(this);
  lblMessage_->setObjectName(QStringLiteral("lblMessage"));
  lblMessage_->setTextFormat(Qt::PlainText);
  lblMessage_->setWordWrap(false);
  lblMessage_->setText(LabelText(NormalizeMessageEnd(text)));
  lblMessage_->adjustSize();
  const int textLeft = custom ? kMargin : 56;

  // The screen's room, less a window manager's frame: a text wider than that wraps at its
  // words, and one that still does not fit scrolls, so that the buttons stay on the screen.
  // A button is as wide as the design's, or as its caption needs: a caption is never cut.
  QFont buttonFont = font();
  buttonFont.setPointSize(6);
  int rowWidth = 2 * kMargin - kButtonGap;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new QPushButton(QStr(buttons[i].caption), this);
    button->setFont(buttonFont);
    button->setAutoDefault(true);
    FitButtonToCaption(button, kButtonWidth, button->sizeHint().height());
    rowWidth += button->width() + kButtonGap;
    buttons_.push_back(button);
  }
  const int textExtra = 38 + (custom ? 0 : kPictureSize);
  const QSize room = ScreenRoom(this);
  const int widestText = std::max(room.width(), rowWidth) - textExtra;
  const int highestText = std::max(room.height() - kTextToBottom, lblMessage_->fontMetrics().height());
  if (lblMessage_->width() > widestText) {
    lblMessage_->setWordWrap(true);
    // A word longer than a line keeps its width.
    const int needed =
        lblMessage_->fontMetrics()
            .boundingRect(QRect(0, 0, widestText, QWIDGETSIZE_MAX), Qt::TextWordWrap, lblMessage_->text())
            .width();
    const int width = std::max(widestText, needed);
    lblMessage_->resize(width, lblMessage_->heightForWidth(width));
  }
  QWidget* textArea = lblMessage_;
  if (lblMessage_->width() > widestText || lblMessage_->height() > highestText) {
    // A word longer than a line, or more lines than the screen holds.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrMessage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(lblMessage_);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    const bool sideways = lblMessage_->width() > widestText;
    const bool upright = lblMessage_->height() > highestText;
    scroll->resize(std::min(lblMessage_->width() + (upright ? bar : 0), widestText),
                   std::min(lblMessage_->height() + (sideways ? bar : 0), highestText));
    textArea = scroll;
  }
  textArea->move(textLeft, 16);

  const int clientHeight = textArea->height() + kTextToBottom;
  const int textWidth = textArea->width() + textExtra;
  int clientWidth = rowWidth;
  int x = kMargin;
  if (textWidth > rowWidth) {
    clientWidth = textWidth;
    x = (clientWidth - rowWidth + 2 * kMargin) / 2;
  }

  for (std::size_t i = 0; i < buttons.size(); ++i) {
    QPushButton* button = buttons_[i];
    button->move(x, clientHeight - 36);
    x += button->width() + kButtonGap;
    const std::int32_t result = buttons[i].modalResult;
    // A button without a result (Help) leaves the dialog open.
    connect(button, &QPushButton::clicked, this, [this, result] {
      if (result != mrNone) done(result);
    });
  }
  if (!buttons_.empty()) buttons_.front()->setFocus();

  setFixedSize(clientWidth, clientHeight);
  FitToScreen(this, size());
}

QPushButton* TfrmMessageDlg::EscapeButton() const {
  return escapeIndex_ >= 0 ? buttons_[static_cast<std::size_t>(escapeIndex_)] : nullptr;
}

void TfrmMessageDlg::reject() { done(mrCancel); }

void TfrmMessageDlg::PressButton(std::size_t index) { buttons_[index]->click(); }

bool TfrmMessageDlg::PressHotKey(const QKeyEvent& event) {
  // Latin letter and digit keys carry their virtual-key codes as Qt key codes.
  const int key = event.key();
  // Every matching button is pressed from the last to the first, so the leftmost one's result
  // stands; pressing it alone gives the same answer without closing the dialog twice.
  int leftmost = -1;
  for (std::size_t i = buttons_.size(); i-- > 0;) {
    if (infos_[i].hotKey != 0 && infos_[i].hotKey == key) leftmost = static_cast<int>(i);
  }
  if (leftmost < 0) return false;
  PressButton(static_cast<std::size_t>(leftmost));
  return true;
}

bool TfrmMessageDlg::PressUnderlinedLetter(const QKeyEvent& event) {
  const QString typed = event.text().toUpper();
  if (typed.size() != 1 || !typed[0].isLetterOrNumber()) return false;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    if (QStr(UnderlinedLetter(infos_[i].caption)).toUpper() == typed) {
      PressButton(i);
      return true;
    }
  }
  return false;
}

void TfrmMessageDlg::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    if (escapeIndex_ >= 0 && event->modifiers() == Qt::NoModifier) {
      PressButton(static_cast<std::size_t>(escapeIndex_));
    } else if (kind_ == TMsgDlgKind::Custom || buttons_.size() == 1) {
      done(mrCancel);
    }
    // Never QDialog's own Escape: a dialog without an Escape choice stays open.
    event->accept();
    return;
  }
  // With Ctrl held a key is a command, never a button.
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (!ctrl && (PressHotKey(*event) || PressUnderlinedLetter(*event))) {
    event->accept();
    return;
  }
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (modifiers == Qt::ControlModifier && (key == Qt::Key_C || key == Qt::Key_Insert)) {
    QGuiApplication::clipboard()->setText(lblMessage_->text());
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

std::int32_t TQtMessageDlgBackend::ShowMessage(const std::string& text, TMsgDlgKind kind,
                                               const TMsgBtnInfoArray& buttons, const std::string& caption) {
  // A box asked for by work off the windows' thread is still shown by that thread.
  return RunOnGuiThread(std::function<std::int32_t()>([&] {
    TfrmMessageDlg dialog(text, kind, buttons, caption);
    return static_cast<std::int32_t>(dialog.exec());
  }));
}

void TQtMessageDlgBackend::ShowMemo(const std::string& caption, const std::string& text) {
  RunOnGuiThread([&] { ShowMessageMemoWindow(caption, text); });
}

void TQtMessageDlgBackend::ShowError(const std::string& caption, const std::string& message,
                                     const std::string& details) {
  RunOnGuiThread([&] { ShowErrorDialogWindow(caption, message, details); });
}

void InstallQtMessageDlgBackend() { SetMessageDlgBackend(std::make_unique<TQtMessageDlgBackend>()); }

}  // namespace shared
