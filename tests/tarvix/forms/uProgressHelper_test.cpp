#include "tarvix/forms/uProgressHelper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace tarvix {
namespace {

TEST(ProgressHelper, WaitWindowIsReplacedRetitledAndDeafToClosing) {
  EXPECT_EQ(TProgressHelper::WaitWindow(), nullptr);
  TProgressHelper::SetWaitCaption("nobody listens");  // no wait window: nothing happens
  TProgressHelper::HideWait();

  TProgressHelper::ShowWait("Підготовка до запуску...");
  QPointer<QWidget> first = TProgressHelper::WaitWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle().toStdString(), "Підготовка до запуску...");
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);

  first->close();
  EXPECT_TRUE(first->isVisible()) << "the operator cannot close it";

  TProgressHelper::SetWaitCaption("Збереження файлу помилки...");
  EXPECT_EQ(first->windowTitle().toStdString(), "Збереження файлу помилки...");

  TProgressHelper::ShowWait("Збереження архівної копії...");
  EXPECT_TRUE(first.isNull()) << "a second wait window replaces the first";
  ASSERT_NE(TProgressHelper::WaitWindow(), nullptr);
  EXPECT_EQ(TProgressHelper::WaitWindow()->windowTitle().toStdString(), "Збереження архівної копії...");

  TProgressHelper::HideWait();
  EXPECT_EQ(TProgressHelper::WaitWindow(), nullptr);
}

}  // namespace
}  // namespace tarvix
