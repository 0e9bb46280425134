/*
 * PassesOnScreen writes a one-screen offscreen configuration of the case's size. It then runs this
 * test program again with only the named test, disabled ones included, under that platform and
 * scale factor. The child counts only when it exits normally with code 0 and gtest reports one
 * passed test. FitsItsScreen, called inside such a child, checks that the shown window lies within
 * the available screen area with room for a frame. It also checks that each listed control is
 * visible and inside the window, and that each button's caption fits.
 */
#include "support/qt/screen_fit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QWidget>

namespace testsupport::qt {
namespace {

// A frame as a window manager draws it, in logical pixels.
constexpr int kBorder = 4;
// With kBorder, a window of width w needs w + 8 and height h needs h + 34 logical pixels of
// available area; on a 683×384 screen a 680-wide window fails, since 688 > 683.
constexpr int kTitleBar = 30;

// A push button's caption may use only the style's contents rectangle, which leaves out its frame
// and margins; any other button is measured against its whole rect.
QRect CaptionRoom(const QAbstractButton& button) {
  if (const auto* push = qobject_cast<const QPushButton*>(&button)) {
    QStyleOptionButton option;
    option.initFrom(push);
    option.text = push->text();
    return push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
  }
  return button.rect();
}

}  // namespace

const std::vector<ScreenCase>& OperatorScreens() {
  static const std::vector<ScreenCase> screens = {
      {"1024x768 at scale 1", 1024, 768, 1},
      {"1366x768 at scale 2", 1366, 768, 2},
  };
  return screens;
}

::testing::AssertionResult PassesOnScreen(const ScreenCase& screen, const std::string& test) {
  QTemporaryDir dir;
  const QString config = dir.filePath(QStringLiteral("screen.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return ::testing::AssertionFailure() << "cannot write " << config.toStdString();
  // Device pixels at 96 dpi with dpr 1, so QT_SCALE_FACTOR alone sets the logical size: 1366×768
  // at scale 2 gives 683×384.
  file.write(QStringLiteral(R"({"screens":[{"name":"operator","x":0,"y":0,"width":%1,"height":%2,)"
                            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                 .arg(screen.width)
                 .arg(screen.height)
                 .toUtf8());
  file.close();

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
  // Without it, SnapshotScreen in the child would write into the parent's screenshot folder.
  env.remove(QStringLiteral("TVX_SCREENSHOT_DIR"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"),
               QStringLiteral("--gtest_filter=") + QString::fromStdString(test)});
  // The limit is two minutes. A child still running is killed and waited for, so it does not
  // outlive the check.
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    return ::testing::AssertionFailure() << test << " on " << screen.name << " did not finish";
  }
  const std::string output = child.readAll().toStdString();
  // Exit code 0 also comes from a filter that matched no test, so gtest's summary must show a
  // passed count of one.
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
      output.find("[  PASSED  ] 1 test") == std::string::npos) {
    return ::testing::AssertionFailure() << test << " on " << screen.name << ":\n" << output;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult FitsItsScreen(const QWidget& window, const std::vector<const QWidget*>& controls) {
  if (!window.isVisible() || window.screen() == nullptr) return ::testing::AssertionFailure() << "not shown";
  const QRect area = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  auto failure = [&] {
    return ::testing::AssertionFailure() << "screen " << area.width() << "x" << area.height() << ", window at "
                                         << frame.x() << "," << frame.y() << " " << window.width() << "x"
                                         << window.height() << ": ";
  };
  if (!area.contains(frame)) return failure() << "not on the screen";
  if (window.width() + 2 * kBorder > area.width() || window.height() + kTitleBar + kBorder > area.height())
    return failure() << "no room for a frame and title bar";
  for (const QWidget* control : controls) {
    const std::string name = control->objectName().toStdString();
    if (!control->isVisible()) return failure() << name << " hidden";
    // The control's origin mapped into window coordinates, so nested controls are checked against
    // the window's rect rather than their parent's.
    const QRect inWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
    if (!window.rect().contains(inWindow)) return failure() << name << " outside the window";
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
      QString caption = button->text();
      // Mnemonic ampersands are not drawn, so they are removed before the caption is measured.
      caption.remove(QLatin1Char('&'));
      if (QFontMetrics(button->font()).horizontalAdvance(caption) > CaptionRoom(*button).width())
        return failure() << name << " cuts its caption \"" << caption.toStdString() << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport::qt
