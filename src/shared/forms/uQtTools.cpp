#include "shared/forms/uQtTools.h"

#include "shared/forms/uButtonRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "shared/uByteSize.h"

namespace shared {

namespace {
// Hides a stay-on-top window while modal windows opened after it are up: under a window manager
// it would otherwise stay above them and cover their fields and buttons.
class TModalWatch final : public QObject {
 public:
  explicit TModalWatch(QWidget* window) : QObject(window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide) || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == window_ || !widget->isWindow() || !widget->isModal()) return false;
    if (type == QEvent::Show) {
      Opened(widget);
    } else {
      Closed(widget);
    }
    return false;
  }

 private:
  void Opened(QWidget* modal) {
    // A modal window that was up before the wait began stays beneath it: the wait belongs to it.
    if (!window_->isVisible() && !hiddenByUs_) return;
    if (std::find(modals_.begin(), modals_.end(), modal) == modals_.end()) {
      modals_.emplace_back(modal);
      connect(modal, &QObject::destroyed, this, [this] { Closed(nullptr); });
    }
    if (window_->isVisible()) {
      hiddenByUs_ = true;
      window_->hide();
    }
  }

  void Closed(QWidget* modal) {
    std::erase_if(modals_, [modal](const QPointer<QWidget>& p) { return p.isNull() || p == modal; });
    if (!modals_.empty() || !hiddenByUs_) return;
    hiddenByUs_ = false;
    window_->show();
  }

  QWidget* window_;
  std::vector<QPointer<QWidget>> modals_;
  bool hiddenByUs_ = false;
};

// Room left around a window for the frame and title bar a window manager adds.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 48;
constexpr int kTitleBarGap = 8;
// A file dialog opens at least this large (where the screen allows), so that its four columns
// show their texts whole.
constexpr int kFileDialogWidth = 820;
constexpr int kFileDialogHeight = 480;
constexpr const char* kPreparedProperty = "tvxPreparedFileDialog";

enum TFileColumn { kNameColumn = 0, kSizeColumn = 1, kTypeColumn = 2, kDateColumn = 3 };

// The file list's texts in the default locale rather than the process locale.
class TFileListTexts final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
      case kSizeColumn:
        if (!files->isDir(source)) return QStr(FormatByteSize(static_cast<std::uint64_t>(files->size(source))));
        break;
      case kTypeColumn:
        if (files->isDir(source)) return QStr("Тека");
        break;
      case kDateColumn:
        return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

void FitColumns(QFileDialog* dialog) {
  auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (tree == nullptr || tree->model() == nullptr) return;
  for (int column = kSizeColumn; column < tree->model()->columnCount(tree->rootIndex()); ++column) {
    // Wider where the texts need it, never narrower than the operator or Qt made it.
    const int before = tree->header()->sectionSize(column);
    tree->resizeColumnToContents(column);
    if (tree->header()->sectionSize(column) < before) tree->header()->resizeSection(column, before);
  }
}

// Every file dialog of the program, whoever created it, is prepared as it is first shown.
class TFileDialogWatch final : public QObject {
 public:
  explicit TFileDialogWatch(QObject* parent) : QObject(parent) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* dialog = qobject_cast<QFileDialog*>(watched)) PrepareFileDialog(dialog);
    }
    return false;
  }
};

}  // namespace

namespace {

const QScreen* ScreenOf(const QWidget* window) {
  return window != nullptr && window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
}

}  // namespace

QSize ScreenRoom(const QWidget* window) {
  const QScreen* screen = ScreenOf(window);
  if (screen == nullptr) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const QRect area = screen->availableGeometry();
  return QSize(area.width() - kFrameWidth, area.height() - kFrameHeight).expandedTo(QSize(1, 1));
}

void FitToScreen(QWidget* window, const QSize& wanted) {
  const QScreen* screen = ScreenOf(window);
  const QSize size = wanted.boundedTo(ScreenRoom(window));
  window->setMinimumSize(window->minimumSize().boundedTo(size));
  window->resize(size);
  if (screen == nullptr) return;
  // The frame centred, so that the title bar stays on the screen.
  const QRect area = screen->availableGeometry();
  window->move(area.x() + std::max(0, (area.width() - size.width() - kFrameWidth) / 2),
               area.y() + std::max(0, (area.height() - size.height() - kFrameHeight) / 2));
}

void PrepareFileDialog(QFileDialog* dialog) {
  if (dialog == nullptr || dialog->property(kPreparedProperty).toBool()) return;
  dialog->setProperty(kPreparedProperty, true);
  dialog->setProxyModel(new TFileListTexts(dialog));
  dialog->setViewMode(QFileDialog::Detail);
  // The list is read in the background: the columns follow each folder as it arrives.
  if (auto* files = dialog->findChild<QFileSystemModel*>()) {
    QPointer<QFileDialog> guarded(dialog);
    QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog, [guarded] {
      QTimer::singleShot(0, guarded, [guarded] {
        if (guarded) FitColumns(guarded);
      });
    });
  }
  FitColumns(dialog);
  FitToScreen(dialog, dialog->size().expandedTo(QSize(kFileDialogWidth, kFileDialogHeight)));
}

QObject* HideWhileModalWindows(QWidget* window) { return new TModalWatch(window); }

bool LoadQtTranslations() {
  // Qt's own dates and numbers follow the default locale, not the process's (often C).
  QLocale::setDefault(QLocale(QLocale::Ukrainian, QLocale::Ukraine));
  static QPointer<QObject> fileDialogWatch;
  if (fileDialogWatch.isNull()) fileDialogWatch = new TFileDialogWatch(QCoreApplication::instance());
  auto* translator = new QTranslator(QCoreApplication::instance());
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // qtbase holds the texts of the standard dialogs and buttons; the operator reads Ukrainian
  // whatever the system's locale.
  if (!translator->load(QLocale(QLocale::Ukrainian, QLocale::Ukraine), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

int TitleBarWidth(const QWidget* window) {
  QFont font = window->font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  // An icon and up to three buttons, each about a line high and square, and the margins.
  return metrics.horizontalAdvance(window->windowTitle()) + 4 * metrics.height() + 3 * kTitleBarGap;
}

// One rule for a caption that fits, whether a button stands alone or in a row.
void FitButtonFont(QAbstractButton* button) { FitButtonRowFont({button}); }

}  // namespace shared
