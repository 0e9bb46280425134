#pragma once
// The progress controller: one process-wide object that drives two progress bars (the whole job
// and the current step) and their labels through plain functions, so that code deep inside the
// update engine reports progress without knowing the window. User-interface thread only.

#include <QFontMetrics>
#include <QMetaObject>
#include <QPointer>
#include <array>
#include <string>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace shared {

// The text a channel's label shows: "caption: text" (the text alone without a caption), cut at
// the end by whole characters while it would not fit barWidth together with "...", then trimmed,
// and ended with "..." when it became shorter.
std::string FitLabelText(const std::string& caption, const std::string& text, const QFontMetrics& metrics,
                         int barWidth);

// Controls are not owned; a control destroyed meanwhile is skipped.
class TProgressControler {
 public:
  enum TChannel { Total = 0, Detail = 1 };

  // Each label shows its caption. While the controller lives, a click on stopButton asks whether
  // to stop and changes nothing else; the button's other click handlers stay connected.
  TProgressControler(QProgressBar* total, QProgressBar* detail, QLabel* totalLabel, QLabel* detailLabel,
                     QAbstractButton* stopButton, const std::string& totalCaption, const std::string& detailCaption);
  // Releases the stop button, clears the captions and labels and sets both bars to 0.
  ~TProgressControler();
  TProgressControler(const TProgressControler&) = delete;
  TProgressControler& operator=(const TProgressControler&) = delete;

  // A position outside the bar's range stands at the nearer end of it; the label shows the
  // position as given.
  void SetRange(TChannel channel, int minimum, int maximum, int position);
  void SetPosition(TChannel channel, int position);
  void SetText(TChannel channel, const std::string& text, int position);
  // Shows the caption alone.
  void SetCaption(TChannel channel, const std::string& caption);
  const std::string& Caption(TChannel channel) const { return channels_[channel].caption; }

 private:
  struct TChannelControls {
    QPointer<QProgressBar> bar;
    QPointer<QLabel> label;
    std::string caption;
  };

  void SetBarPosition(TChannel channel, int position);
  void ShowText(TChannel channel, const std::string& caption, const std::string& text);
  static void AskStop();

  std::array<TChannelControls, 2> channels_;
  QPointer<QAbstractButton> stopButton_;
  QMetaObject::Connection stopConnection_;
};

namespace progress {

// Ends any previous controller as FinishProgress does, then drives these controls. stopButton
// may be null.
void StartProgress(QProgressBar* total, QProgressBar* detail, QLabel* totalLabel, QLabel* detailLabel,
                   QAbstractButton* stopButton, const std::string& totalCaption, const std::string& detailCaption);
// Does nothing without a controller.
void FinishProgress();
bool ProgressActive();

// The functions below act only between StartProgress and FinishProgress; otherwise they do
// nothing. The Range and Text functions let the user-interface thread process pending events
// so that the window repaints during long work (user input is handled then as well).
void SetTotalRange(int minimum, int maximum, int position);
void SetDetailRange(int minimum, int maximum, int position);
void SetTotalPosition(int position);
void SetDetailPosition(int position);
void SetTotalText(const std::string& text, int position);
void SetDetailText(const std::string& text, int position);
void SetTotalCaption(const std::string& caption);
void SetDetailCaption(const std::string& caption);
// Always false: a running job cannot be stopped through the progress display.
bool IsCancelled();

}  // namespace progress

}  // namespace shared
