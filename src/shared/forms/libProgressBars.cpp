/*
 * Lays out the progress panel with fixed pixel positions: the indicator across the top 60 pixels,
 * and below it the gauges panel holding two label-and-bar pairs, which run from 0 to 100 with
 * their text hidden, beside the stop button. Clicking the button sets stopped_, and keyPressEvent
 * clicks it for Escape, Return and Enter while it is shown and enabled. resizeEvent keeps the
 * indicator and the sunken frame as wide as the panel, and FormCreate resets the state at the end
 * of construction.
 */
#include "shared/forms/libProgressBars.h"

#include <QKeyEvent>
#include <algorithm>

#include "shared/forms/uQtTools.h"

namespace shared {

namespace {
// The gauges' 400 pixels plus a 5-pixel margin on either side.
constexpr int kFormWidth = 410;
constexpr int kAnimateHeight = 60;
constexpr int kMargin = 5;
constexpr int kGaugesWidth = 400;
constexpr int kGaugesHeight = 74;
constexpr int kBarWidth = 300;
constexpr int kBarHeight = 19;
}  // namespace

TfrmProgress::TfrmProgress(QWidget* parent) : QWidget(parent) {
  Animate = new TAnimate(this);
  Animate->setObjectName("Animate");

  bClient = new QFrame(this);
  bClient->setObjectName("bClient");
  bClient->setFrameShape(QFrame::StyledPanel);
  bClient->setFrameShadow(QFrame::Sunken);

  pnlGauges = new QWidget(this);
  pnlGauges->setObjectName("pnlGauges");
  // Starts one margin below the indicator, at y = 65.
  pnlGauges->setGeometry(kMargin, kAnimateHeight + kMargin, kGaugesWidth, kGaugesHeight);

  lblDetail = new QLabel(QStringLiteral("#"), pnlGauges);
  lblDetail->setObjectName("lblDetail");
  lblDetail->setGeometry(kMargin, 0, kBarWidth, 15);

  prgbDetail = new QProgressBar(pnlGauges);
  prgbDetail->setObjectName("prgbDetail");
  // Each 15-pixel label sits directly above its bar: detail label at 0 and bar at 15 to 34, total
  // label at 40 and bar at 55 to 74, filling the panel's 74 pixels.
  prgbDetail->setGeometry(kMargin, 15, kBarWidth, kBarHeight);
  prgbDetail->setRange(0, 100);
  prgbDetail->setValue(0);
  prgbDetail->setTextVisible(false);

  lblTotal = new QLabel(QStringLiteral("#"), pnlGauges);
  lblTotal->setObjectName("lblTotal");
  lblTotal->setGeometry(kMargin, 40, kBarWidth, 15);

  prgbTotal = new QProgressBar(pnlGauges);
  prgbTotal->setObjectName("prgbTotal");
  prgbTotal->setGeometry(kMargin, 55, kBarWidth, kBarHeight);
  prgbTotal->setRange(0, 100);
  prgbTotal->setValue(0);
  prgbTotal->setTextVisible(false);

  btnCancel = new QPushButton(QStr("Прервать"), pnlGauges);
  btnCancel->setObjectName("btnCancel");
  // x = 318 leaves 13 pixels after the bars, which end at 5 + 300 = 305.
  btnCancel->setGeometry(318, 13, 75, 24);
  btnCancel->setDefault(true);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmProgress::btnCancelClick);

  // Height 60 + 5 + 74 + 5 = 144.
  resize(kFormWidth, kAnimateHeight + kMargin + kGaugesHeight + kMargin);
  FormCreate();
}

void TfrmProgress::FormCreate() {
  stopped_ = false;
  btnCancel->setVisible(true);
  btnCancel->setEnabled(true);
  // Resets only the width; the height set above stays.
  resize(kFormWidth, height());
  // Only the frame is hidden; the gauges panel is the panel's own child, not the frame's, so it
  // stays visible.
  bClient->hide();
}

void TfrmProgress::btnCancelClick() { stopped_ = true; }

void TfrmProgress::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Animate->setGeometry(0, 0, width(), kAnimateHeight);
  // std::max keeps the frame's height at zero, not negative, when the panel is under 60 pixels
  // high.
  bClient->setGeometry(0, kAnimateHeight, width(), std::max(0, height() - kAnimateHeight));
}

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // isHidden tests the button's own hidden flag, not whether its parents are shown.
      if (!btnCancel->isHidden() && btnCancel->isEnabled()) {
        btnCancel->click();
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  // Other keys, and these keys while the button is hidden or disabled, go to the base class.
  QWidget::keyPressEvent(event);
}

}  // namespace shared
