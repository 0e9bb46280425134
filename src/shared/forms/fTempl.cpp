/*
 * Implements the common base window. The constructor sets the design size and installs an
 * application-wide event filter, so that every key pressed for a widget inside this window reaches
 * FormKeyDown before the widget sees it. The help file name is one static string shared by all
 * windows. setVisible normalises a modal window before it is first shown and centres the window
 * once unless the program has moved it. Modal results are stored as dynamic properties on the
 * buttons, and each button's click is connected only once.
 */
#include "shared/forms/fTempl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include "platform/filesystem.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {
namespace {

constexpr int kDesignWidth = 632;
constexpr int kDesignHeight = 472;
constexpr const char* kModalResultProperty = "tvxModalResult";
// Marks a button whose click is already connected, so repeated SetModalResult calls add no second
// handler.
constexpr const char* kModalResultWiredProperty = "tvxModalResultWired";

// One name for every window in the process.
std::string& HelpFileStorage() {
  static std::string fileName;
  return fileName;
}

// Only Shift, Ctrl, Alt and Meta count, so a keypad flag does not change the result.
Qt::KeyboardModifiers ShiftState(const QKeyEvent& event) {
  return event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

// F1 counts with any modifiers, but Space only with Ctrl alone; Ctrl+Shift+Space does not count.
bool IsTemplateKey(const QKeyEvent& event) {
  return event.key() == Qt::Key_F1 || (event.key() == Qt::Key_Space && ShiftState(event) == Qt::ControlModifier);
}

// The desktop's handler for the file type stands in for the help engine.
void OpenHelpDocument(const std::string& path) {
  // A relative path is resolved against the current directory.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QStr(path)).absoluteFilePath()));
}

}  // namespace

TfrmAnyForm::TfrmAnyForm(QWidget* parent) : QDialog(parent) {
  // Edges dragged by the user stop at minimumSize() by themselves; windows with a minimum size
  // set it and need nothing more.
  resize(kDesignWidth, kDesignHeight);
  // An application-wide filter sees the keys of every child before the focused control does.
  qApp->installEventFilter(this);
  // Runs before any derived constructor body, so it sees only the title and object name as they
  // stand at that point.
  FormCreate();
}

TfrmAnyForm::~TfrmAnyForm() { qApp->removeEventFilter(this); }

void TfrmAnyForm::SetHelpFile(const std::string& fileName) { HelpFileStorage() = fileName; }

const std::string& TfrmAnyForm::HelpFile() { return HelpFileStorage(); }

// The handler reads the property at click time, so a later call takes effect. Example:
// SetModalResult(b, 1) and then SetModalResult(b, 0) make a click on b do nothing.
void TfrmAnyForm::SetModalResult(QPushButton* button, int result) {
  if (!button->property(kModalResultWiredProperty).toBool()) {
    button->setProperty(kModalResultWiredProperty, true);
    connect(button, &QPushButton::clicked, this, [this, button] {
      const int modalResult = ModalResult(button);
      if (modalResult != 0) done(modalResult);
    });
  }
  button->setProperty(kModalResultProperty, result);
}

int TfrmAnyForm::ModalResult(QPushButton* button) const { return button->property(kModalResultProperty).toInt(); }

void TfrmAnyForm::FormCreate() {
  const QString caption = windowTitle();
  if (caption.isEmpty() || caption == objectName()) setWindowTitle(QStr(ApplicationTitle()));
}

void TfrmAnyForm::setVisible(bool visible) {
  // Acts only on the hidden-to-shown transition; hiding and repeated shows pass straight through.
  if (visible && !isVisible()) {
    if (windowModality() != Qt::NonModal) {
      const Qt::WindowFlags flags = windowFlags();
      const Qt::WindowFlags withoutMinMax = flags & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
      // The flags are set only when they differ, since setting them re-creates the native window.
      if (withoutMinMax != flags) setWindowFlags(withoutMinMax);
      constexpr Qt::WindowStates kNotNormal = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
      setWindowState(windowState() & ~kNotNormal);
      // A hidden window's native handle can keep a state the widget already reports as gone.
      if (QWindow* handle = windowHandle(); handle != nullptr && (handle->windowStates() & kNotNormal))
        handle->setWindowStates(handle->windowStates() & ~kNotNormal);
    }
    // Centred once per window, and never when the program has already moved it (WA_Moved).
    if (!centered_ && !testAttribute(Qt::WA_Moved)) {
      centered_ = true;
      CenterOnScreen();
    }
  }
  QDialog::setVisible(visible);
}

void TfrmAnyForm::CenterOnScreen() {
  // The screen comes from the parent's top-level window, otherwise from the active window, and
  // otherwise the primary screen is used.
  QWidget* anchor = parentWidget() != nullptr ? parentWidget()->window() : QApplication::activeWindow();
  QScreen* screen = anchor != nullptr && anchor != this ? anchor->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Platforms that know the frame of a window before it is mapped tell it once it is created.
  if (!testAttribute(Qt::WA_WState_Created)) create();
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

bool TfrmAnyForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The filter sees events for every window in the application, so only key events whose target
  // lies in this window are handled here.
  if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto& key = static_cast<QKeyEvent&>(*event);
    if (type == QEvent::ShortcutOverride) {
      // Accepting the override keeps a child's shortcut from taking a template key first.
      if (IsTemplateKey(key)) {
        event->accept();
        return true;
      }
    } else if (FormKeyDown(static_cast<QWidget*>(watched), key)) {
      event->accept();
      return true;
    }
  }
  // Everything else passes through unchanged.
  return QDialog::eventFilter(watched, event);
}

// Consumes every template key even when nothing happens, for example Shift+F1, or Ctrl+Space when
// no menu is set.
bool TfrmAnyForm::FormKeyDown(QWidget* /*target*/, QKeyEvent& event) {
  if (!IsTemplateKey(event)) return false;
  const Qt::KeyboardModifiers shift = ShiftState(event);
  if (event.key() == Qt::Key_F1) {
    if (shift == Qt::NoModifier) {
      ShowHelp();
    } else if (shift == Qt::ControlModifier) {
      ShowHelpByName();
    }
  } else if (popupMenu_ != nullptr) {
    popupMenu_->popup(QCursor::pos());
  }
  return true;
}

void TfrmAnyForm::ShowHelp() {
  // Order: the file in the program's folder; otherwise, with a help context, the name as given;
  // otherwise an error message. An empty name never counts as found.
  const std::string& fileName = HelpFile();
  const std::string folder = platform::fs::ProgramFolder();
  const std::string inFolder = folder + "/" + fileName;
  const bool found = !fileName.empty() && platform::fs::FileExists(inFolder);
  if (found) {
    OpenHelpDocument(inFolder);
    return;
  }
  if (helpContext_ != 0) {
    if (!fileName.empty()) OpenHelpDocument(fileName);
    return;
  }
  ShowMessageDlg("Файл довідки \"" + fileName + "\" за шляхом \"" + folder + "\" не знайдено ", TMsgDlgKind::Error,
                 Buttons({TMsgDlgButtonKind::OK}));
}

void TfrmAnyForm::ShowHelpByName() {
  const std::string& fileName = HelpFile();
  // Uses the name as given, without the program's folder, and stays silent when the file is
  // missing.
  if (!fileName.empty() && platform::fs::FileExists(fileName)) OpenHelpDocument(fileName);
}

void TfrmAnyForm::keyPressEvent(QKeyEvent* event) {
  // Escape without modifiers is always consumed, so QDialog's own Escape handling never runs.
  if (event->key() == Qt::Key_Escape && ShiftState(*event) == Qt::NoModifier) {
    if (cancelButton_ != nullptr && cancelButton_->isVisible() && cancelButton_->isEnabled()) cancelButton_->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmAnyForm::closeEvent(QCloseEvent* event) {
  // A spontaneous close comes from the window system; a close made by the program is never
  // spontaneous.
  if (event->spontaneous() && windowModality() == Qt::NonModal && !isActiveWindow() && !isMinimized()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace shared
