#pragma once
// The progress panel: an indicator over two labelled bars (the current step above, the whole job
// below) and a stop button. The patch window removes its border, places it in its own progress
// area and sets the bars' widths and the labels' texts; the progress controller drives the bars.

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include "shared/forms/uAnimate.h"

namespace shared {

class TfrmProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);

  TAnimate* Animate;
  QFrame* bClient;
  QWidget* pnlGauges;
  QLabel* lblDetail;
  QProgressBar* prgbDetail;
  QLabel* lblTotal;
  QProgressBar* prgbTotal;
  QPushButton* btnCancel;

  // Set once btnCancel was clicked; nothing clears it.
  bool Stopped() const { return stopped_; }

 public slots:
  void btnCancelClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Escape and Enter press btnCancel: it is the panel's default and cancel button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FormCreate();

  bool stopped_ = false;
};

}  // namespace shared
