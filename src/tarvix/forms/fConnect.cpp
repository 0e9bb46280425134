/*
 * A logon dialog and the connection flow built around it. TfrmConnect places the user and password
 * fields and a hidden connection-string row at design positions, widening the label column when
 * the font needs it, and enables Connect only when both user and password are non-blank after
 * trimming. ShowConnectDialog fills the dialog and runs it modally; it returns true for cancel and
 * otherwise hands back trimmed values with the user name upper-cased. OpenSessionInteractive first
 * connects with the stored values, and only an invalid-logon error opens the dialog, in fixed-user
 * mode, until a connect succeeds or the user cancels. Each connect runs on a worker thread while
 * an event loop keeps the window painting.
 */
#include "tarvix/forms/fConnect.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>

#include "platform/db_session.h"
#include "platform/encoding.h"
#include "shared/forms/uButtonRow.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace tarvix {
namespace {

// These are design sizes in pixels; the constructor widens the window and shifts the fields when
// the font needs more room.
constexpr int kClientWidth = 296;
constexpr int kClientHeight = 143;
constexpr int kLabelLeft = 11;
constexpr int kLabelGap = 6;  // between a label's right end and its field
constexpr int kLabelDesignHeight = 13;
constexpr int kFieldLeft = 126;
constexpr int kFieldWidth = 160;
constexpr int kEditHeight = 21;
constexpr int kUserTop = 8;
constexpr int kPasswordTop = 38;
constexpr int kServerTop = 68;
constexpr int kServerDesignLeft = 182;
constexpr int kCheckBoxTop = 68;
constexpr int kCheckBoxWidth = 167;
constexpr int kCheckBoxHeight = 17;
constexpr int kMaxTextLength = 30;
// One row step equals the distance between rows (38 - 8 and 68 - 38); it is used when the
// connection row is shown or hidden.
constexpr int kRowStep = 30;
constexpr int kRowGap = 8;  // below the reason text
// Footer buttons as laid out in this dialog (left edges at the design width).
constexpr int kSaveLeft = 42;
constexpr int kCancelLeft = 125;
constexpr int kSelectZeroLeft = 208;
constexpr int kButtonWidth = 75;
constexpr int kSelectZeroWidth = 80;

constexpr const char* kParametersShow = "Пара&метри >>";
constexpr const char* kParametersHide = "Пара&метри <<";
constexpr const char* kParametersShowAgain = "Пара&метри>>";
constexpr const char* kWrongPassword = "Введено невірний пароль. Будь ласка, спробуйте ще раз.";

// Blanks and control characters at both ends go.
std::string Trim(const std::string& text) {
  // Any byte at or below space counts as blank, so tabs and newlines go too, while UTF-8 lead and
  // continuation bytes (above 0x7F once unsigned) stay.
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  // For all-blank text first ends up past last, hence the empty result.
  return first < last ? std::string(first, last) : std::string();
}

bool IsEnterKey(const QKeyEvent& event) {
  const Qt::KeyboardModifiers shift =
      event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  // The keypad modifier is not in the mask, so keypad Enter still counts, while Enter with Shift,
  // Ctrl, Alt or Meta goes to the base handler.
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && shift == Qt::NoModifier;
}

class TAsteriskPasswordStyle final : public QProxyStyle {
 public:
  explicit TAsteriskPasswordStyle(QObject* owner) { setParent(owner); }
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TfrmConnect::TfrmConnect(QWidget* parent) : shared::TfrmTemplatePBOk(parent) {
  setObjectName("frmConnect");
  setWindowTitle("Підключення");
  // Fixed size: no maximise button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

  QWidget* client = ClientArea();
  lblReason = new QLabel(client);
  lblReason->setObjectName("lblReason");
  lblReason->setWordWrap(true);
  lblReason->setTextFormat(Qt::PlainText);
  lblReason->hide();
  const auto makeLabel = [client](const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), client);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  const auto makeEdit = [client](const char* name) {
    auto* edit = new QLineEdit(client);
    edit->setObjectName(name);
    edit->setMaxLength(kMaxTextLength);
    return edit;
  };
  lblUserName = makeLabel("lblUserName", "Користувач:");
  etUserName = makeEdit("etUserName");
  lblUserPassword = makeLabel("lblUserPassword", "Пароль:");
  etUserPassword = makeEdit("etUserPassword");
  etUserPassword->setEchoMode(QLineEdit::Password);
  // The platform's mask is a dot; the dialog masks with "*".
  etUserPassword->setStyle(new TAsteriskPasswordStyle(etUserPassword));
  lblServerName = makeLabel("lblServerName", "Стрічка підключення:");
  etServer = makeEdit("etServer");
  etServer->setReadOnly(true);
  // The read-only server field is painted in the window colour, so it looks different from the
  // editable fields.
  QPalette grey = etServer->palette();
  grey.setColor(QPalette::Base, grey.color(QPalette::Window));
  etServer->setPalette(grey);
  cbPasswordSave = new QCheckBox("Запам'ятати користувача", client);
  cbPasswordSave->setObjectName("cbPasswordSave");

  // Design positions, widened only where the platform's font would cut a label or the check
  // box: the labels then grow to the left, and the fields and the window move right.
  const QFontMetrics metrics(font());
  // The connection-string row is hidden at first: its label does not widen the column (and the
  // window) but breaks onto a second line when it does not fit.
  int labelWidth = kFieldLeft - kLabelGap - kLabelLeft;
  // The column is the design width (126 - 6 - 11 = 109) or the widest user or password label plus
  // 2, whichever is larger.
  for (QLabel* label : {lblUserName, lblUserPassword})
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label->text()) + 2);
  const int serverLabelWidth = labelWidth;
  lblServerName->setWordWrap(true);
  const int fieldLeft = kLabelLeft + labelWidth + kLabelGap;
  // shift is how far the fields move right: a 120-pixel column gives fieldLeft 11 + 120 + 6 = 137
  // and a shift of 11.
  const int shift = fieldLeft - kFieldLeft;
  const int checkBoxWidth = std::max(kCheckBoxWidth, cbPasswordSave->sizeHint().width());
  // The window grows by the same shift, or more when the check box would otherwise run past the
  // right edge.
  const int clientWidth = std::max(kClientWidth + shift, fieldLeft + checkBoxWidth);
  const int labelHeight = std::max(kLabelDesignHeight, metrics.height());
  const auto placeLabel = [&](QLabel* label, int fieldTop, int width) {
    // Labels are centred on their 21-pixel field: a 15-pixel font height puts the label 3 pixels
    // below the field's top.
    label->setGeometry(kLabelLeft, fieldTop + (kEditHeight - labelHeight) / 2, width, labelHeight);
  };
  placeLabel(lblUserName, kUserTop, labelWidth);
  etUserName->setGeometry(fieldLeft, kUserTop, kFieldWidth, kEditHeight);
  placeLabel(lblUserPassword, kPasswordTop, labelWidth);
  etUserPassword->setGeometry(fieldLeft, kPasswordTop, kFieldWidth, kEditHeight);
  {
    // heightForWidth lets the wrapped server label take two lines; it stays centred on its field
    // and rises above it when taller.
    const int height = std::max(labelHeight, lblServerName->heightForWidth(serverLabelWidth));
    lblServerName->setGeometry(kLabelLeft, kServerTop + (kEditHeight - height) / 2, serverLabelWidth, height);
  }
  // The server field keeps its design left (182) plus shift; ToggleConnectionRow lines it up with
  // the user field whenever the row is shown.
  etServer->setGeometry(kServerDesignLeft + shift, kServerTop, kFieldWidth, kEditHeight);
  // The check box starts on the same row as the hidden connection row and moves down a row when
  // that row appears.
  cbPasswordSave->setGeometry(fieldLeft, kCheckBoxTop, checkBoxWidth, kCheckBoxHeight);
  lblServerName->hide();
  etServer->hide();
  setFixedSize(clientWidth, kClientHeight);

  SetFooterMode(8);
  bbtnSave->setText("&Підключити");
  bbtnCancel->setText("&Скасувати");
  bbtnSelectZero->setText(kParametersShow);
  // With no modal result, clicking Parameters or Connect does not close the dialog;
  // UpdateConnectButton gives Connect mrOk once both fields are filled.
  SetModalResult(bbtnSelectZero, shared::mrNone);
  SetModalResult(bbtnSave, shared::mrNone);
  bbtnSave->setEnabled(false);
  bbtnSave->setDefault(true);
  // Footer positions are measured from the design width, not the widened one.
  PlaceFooterButton(bbtnSave, kClientWidth - kSaveLeft - kButtonWidth, kButtonWidth);
  PlaceFooterButton(bbtnCancel, kClientWidth - kCancelLeft - kButtonWidth, kButtonWidth);
  PlaceFooterButton(bbtnSelectZero, kClientWidth - kSelectZeroLeft - kSelectZeroWidth, kSelectZeroWidth);
  shared::FitButtonRowFont({bbtnSave, bbtnCancel, bbtnSelectZero});

  QWidget::setTabOrder(etUserName, etUserPassword);
  QWidget::setTabOrder(etUserPassword, etServer);
  QWidget::setTabOrder(etServer, cbPasswordSave);
  QWidget::setTabOrder(cbPasswordSave, bbtnSave);
  QWidget::setTabOrder(bbtnSave, bbtnCancel);
  QWidget::setTabOrder(bbtnCancel, bbtnSelectZero);

  connect(etUserName, &QLineEdit::textChanged, this, &TfrmConnect::UpdateConnectButton);
  connect(etUserPassword, &QLineEdit::textChanged, this, &TfrmConnect::UpdateConnectButton);
  connect(bbtnSelectZero, &QPushButton::clicked, this, &TfrmConnect::ToggleConnectionRow);
}

void TfrmConnect::SetMode(int mode) {
  if (mode == mode_) return;
  const bool fixedUser = mode == kModeFixedUser;
  // The height changes only when entering or leaving fixed-user mode; any other change just
  // records the new value.
  if (fixedUser != (mode_ == kModeFixedUser)) {
    etUserName->setReadOnly(fixedUser);
    cbPasswordSave->setVisible(!fixedUser);
    // At design positions the bottoms are 58 and 84, so entering fixed-user mode shrinks the
    // window by 26 pixels and leaving it grows the window back.
    const int difference = etUserPassword->geometry().bottom() - cbPasswordSave->geometry().bottom();
    setFixedHeight(height() + (fixedUser ? difference : -difference));
  }
  mode_ = mode;
}

void TfrmConnect::SetReason(const std::string& text) {
  const bool shown = !lblReason->isHidden();
  // before is the room the old text took, so a second call shifts only by the difference: an old
  // text 30 high replaced by one 15 high moves everything up 15.
  const int before = shown ? lblReason->height() + kRowGap : 0;
  lblReason->setText(shared::QStr(text));
  lblReason->setVisible(!text.empty());
  // The text spans the dialog less the label margin on each side.
  const int width = this->width() - 2 * kLabelLeft;
  const int height = text.empty() ? 0 : lblReason->heightForWidth(width);
  lblReason->setGeometry(kLabelLeft, kUserTop, width, height);
  const int after = text.empty() ? 0 : height + kRowGap;
  // Everything else of the dialog moves below the text.
  for (QWidget* child : ClientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != lblReason) child->move(child->x(), child->y() + after - before);
  }
  setFixedHeight(this->height() + after - before);
}

void TfrmConnect::UpdateConnectButton() {
  const bool filled =
      !Trim(shared::StdStr(etUserName->text())).empty() && !Trim(shared::StdStr(etUserPassword->text())).empty();
  bbtnSave->setEnabled(filled);
  // The modal result follows the enabled state, so a click through FormKeyDown closes the dialog
  // only when both fields are filled.
  SetModalResult(bbtnSave, filled ? shared::mrOk : shared::mrNone);
}

void TfrmConnect::ToggleConnectionRow() {
  const bool rowVisible = !lblServerName->isHidden();
  if (rowVisible) {
    lblServerName->hide();
    etServer->hide();
    bbtnSelectZero->setText(kParametersShowAgain);
    // The check box moves up a row when the connection row hides and back down when it shows.
    cbPasswordSave->move(cbPasswordSave->x(), cbPasswordSave->y() - kRowStep);
    setFixedHeight(height() - kRowStep);
  } else {
    bbtnSelectZero->setText(kParametersHide);
    lblServerName->show();
    etServer->show();
    // The server field is aligned with the other fields each time it appears.
    etServer->move(etUserName->x(), etServer->y());
    cbPasswordSave->move(cbPasswordSave->x(), cbPasswordSave->y() + kRowStep);
    setFixedHeight(height() + kRowStep);
  }
}

bool TfrmConnect::FormKeyDown(QWidget* target, QKeyEvent& event) {
  const bool ownControl = target == etUserName || target == etUserPassword || target == etServer;
  if (IsEnterKey(event) && (ownControl || target == cbPasswordSave)) {
    // Closes the dialog only while the button carries its result (both fields filled).
    bbtnSave->click();
    // When the click did not close the dialog, focus moves on as with Tab; from the check box
    // focus stays put.
    if (ownControl && isVisible()) FocusNextAfter(target);
    return true;
  }
  return TfrmTemplatePBOk::FormKeyDown(target, event);
}

void TfrmConnect::FocusNextAfter(QWidget* target) {
  for (QWidget* next = target->nextInFocusChain(); next != target; next = next->nextInFocusChain()) {
    // The chain is walked once round, skipping widgets of other windows and hidden, disabled or
    // non-tab widgets; if none qualifies, focus does not move.
    if (next->window() == this && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TfrmConnect::showEvent(QShowEvent* event) {
  TfrmTemplatePBOk::showEvent(event);
  // With a prefilled user name the cursor starts in the password field.
  if (!etUserName->text().isEmpty()) etUserPassword->setFocus();
}

bool ShowConnectDialog(std::string& userName, std::string& password, std::string& connection, int mode, bool& remember,
                       const std::string& reason) {
  TfrmConnect dialog;
  dialog.SetMode(mode);
  dialog.SetReason(reason);
  dialog.etUserName->setText(shared::QStr(userName));
  dialog.etUserPassword->setText(shared::QStr(password));
  dialog.etServer->setText(shared::QStr(connection));
  dialog.cbPasswordSave->setChecked(remember);
  // Any result other than mrOk, including closing the window, counts as cancel, and the outputs
  // stay as they were.
  if (dialog.exec() != shared::mrOk) return true;
  // The user name is stored upper-cased; the password and connection text are only trimmed.
  userName = platform::encoding::UpperUtf8(Trim(shared::StdStr(dialog.etUserName->text())));
  password = Trim(shared::StdStr(dialog.etUserPassword->text()));
  connection = Trim(shared::StdStr(dialog.etServer->text()));
  remember = dialog.cbPasswordSave->isChecked();
  return false;
}

void ConnectWhilePainting(platform::db::Session& session) {
  // Without an application object there is no event loop to keep alive, so the connect runs
  // directly.
  if (QCoreApplication::instance() == nullptr) {
    session.Connect();
    return;
  }
  // The session is handed over whole: this thread does not touch it until the worker is done.
  std::exception_ptr raised;
  std::atomic<bool> done{false};
  QEventLoop loop;
  std::thread worker([&] {
    try {
      session.Connect();
    } catch (...) {
      raised = std::current_exception();
    }
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // The loop runs only if the worker has not finished yet; a quit queued before exec starts is
  // still delivered once the loop runs, and user input is held back meanwhile.
  if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (raised) std::rethrow_exception(raised);
}

bool OpenSessionInteractive(platform::db::Session& session, bool& cancelled) {
  cancelled = false;
  const std::string user = session.UserName();
  const std::string database = session.Database();
  bool remember = false;
  try {
    ConnectWhilePainting(session);
  } catch (const platform::db::Error& error) {
    // Only an invalid logon leads to the password prompt; any other error returns false with
    // cancelled left false.
    if (error.Code() != platform::db::kInvalidLogon) return false;
    // Named as libpq resolved it for the refused attempt (service file and environment included).
    const std::string reason =
        "Сервер не прийняв збережений пароль користувача " + user +
        ". Введіть пароль, щоб оновлення могло підключитися: " + platform::db::DescribeTarget(session.LogonTarget()) +
        ".";
    for (;;) {
      // The user name and database are shown, not taken back: the user field is read-only.
      std::string shownUser = user;
      std::string password;
      std::string shownDatabase = database;
      if (ShowConnectDialog(shownUser, password, shownDatabase, TfrmConnect::kModeFixedUser, remember, reason)) {
        cancelled = true;
        break;
      }
      // The user and database stay the originals; only the password comes from the dialog.
      session.SetLogon(user, password, database);
      try {
        ConnectWhilePainting(session);
      } catch (const platform::db::Error&) {
      }
      if (session.IsConnected()) break;
      shared::ShowMessageDlg(kWrongPassword, shared::TMsgDlgKind::Error,
                             shared::Buttons({shared::TMsgDlgButtonKind::OK}));
    }
  }
  // Cancelling the prompt returns false with cancelled set to true.
  return session.IsConnected();
}

}  // namespace tarvix
