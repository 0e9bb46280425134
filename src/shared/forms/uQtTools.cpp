#include "shared/forms/uQtTools.h"

#include "shared/forms/uButtonRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QStyle>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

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

}  // namespace

QObject* HideWhileModalWindows(QWidget* window) { return new TModalWatch(window); }

bool LoadQtTranslations() {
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

// One rule for a caption that fits, whether a button stands alone or in a row.
void FitButtonFont(QAbstractButton* button) { FitButtonRowFont({button}); }

}  // namespace shared
