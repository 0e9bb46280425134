/*
 * Drives two progress channels, total and detail, each a bar and a label, through a single
 * controller held in a function-static unique_ptr. The free functions in progress forward to it
 * and do nothing while none is started. StartProgress ends any earlier controller before creating
 * the next. Labels show the caption and text, cut with an ellipsis to the bar's width. Range and
 * text updates pump the event loop so changes are painted before control returns; plain position
 * updates do not. The destructor removes the stop-button question and clears the labels and bars.
 */
#include "shared/forms/cProgressControler.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <memory>
#include <vector>

#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {

namespace {

const QString kEllipsis = QStringLiteral("...");

std::unique_ptr<TProgressControler>& Controler() {
  // One slot, so at most one controller exists at a time; created empty on first use.
  static std::unique_ptr<TProgressControler> controler;
  return controler;
}

std::string PercentText(int position) { return std::to_string(position) + "%"; }

}  // namespace

// Cuts a whole grapheme from the end on each pass until the remaining text plus "..." fits in
// barWidth. The width test always includes the ellipsis, so the text is shortened until it fits
// with the dots added. Trailing spaces left by a cut are trimmed before the dots are appended.
std::string FitLabelText(const std::string& caption, const std::string& text, const QFontMetrics& metrics,
                         int barWidth) {
  QString composed = caption.empty() ? QStr(text) : QStr(caption) + QStringLiteral(": ") + QStr(text);
  const qsizetype composedLength = composed.size();

  // Cut at character boundaries only: never half of a surrogate pair or of a letter with its
  // combining mark.
  std::vector<qsizetype> boundaries;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, composed);
  // toNextBoundary returns -1 past the end, which stops the loop; the offsets come out in
  // ascending order.
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) boundaries.push_back(at);
  // The last offset equals the text's length, so the first cut removes the final grapheme.
  if (!boundaries.empty()) boundaries.pop_back();  // the end of the text

  while (!composed.isEmpty() && metrics.horizontalAdvance(composed + kEllipsis) > barWidth) {
    // With no boundaries left the text becomes empty, which ends the loop.
    composed.truncate(boundaries.empty() ? 0 : boundaries.back());
    if (!boundaries.empty()) boundaries.pop_back();
  }
  composed = composed.trimmed();
  // The ellipsis goes on only when cutting or trimming made the text shorter.
  if (composed.size() < composedLength) composed += kEllipsis;
  return StdStr(composed);
}

TProgressControler::TProgressControler(QProgressBar* total, QProgressBar* detail, QLabel* totalLabel,
                                       QLabel* detailLabel, QAbstractButton* stopButton,
                                       const std::string& totalCaption, const std::string& detailCaption)
    : stopButton_(stopButton) {
  channels_[Total].bar = total;
  channels_[Total].label = totalLabel;
  channels_[Detail].bar = detail;
  channels_[Detail].label = detailLabel;
  // File names in progress texts must not be taken for markup.
  for (QLabel* label : {totalLabel, detailLabel}) {
    if (label != nullptr) label->setTextFormat(Qt::PlainText);
  }
  // Qt cannot take a button's existing handlers away and give them back later, so the question
  // is added beside them and removed again when the controller ends.
  if (stopButton != nullptr) stopConnection_ = QObject::connect(stopButton, &QAbstractButton::clicked, &AskStop);
  // Stores each caption and shows it alone until the first text arrives.
  SetCaption(Total, totalCaption);
  SetCaption(Detail, detailCaption);
}

TProgressControler::~TProgressControler() {
  if (stopConnection_) QObject::disconnect(stopConnection_);
  // At program end the application and its windows may be gone already.
  if (QCoreApplication::instance() == nullptr) return;
  for (TChannelControls& channel : channels_) {
    channel.caption.clear();
    if (channel.label) channel.label->clear();
    // Zero clamped into the range: a bar with range 10..20 is reset to 10.
    if (channel.bar) channel.bar->setValue(std::clamp(0, channel.bar->minimum(), channel.bar->maximum()));
  }
}

void TProgressControler::SetBarPosition(TChannel channel, int position) {
  QProgressBar* bar = channels_[channel].bar;
  if (bar == nullptr) return;
  bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
}

void TProgressControler::ShowText(TChannel channel, const std::string& caption, const std::string& text) {
  QLabel* label = channels_[channel].label;
  if (label == nullptr) return;
  QProgressBar* bar = channels_[channel].bar;
  // Without a bar there is no width to fit, so the full text is shown.
  if (bar == nullptr) {
    label->setText(QStr(caption.empty() ? text : caption + ": " + text));
    return;
  }
  label->setText(QStr(FitLabelText(caption, text, label->fontMetrics(), bar->width())));
}

void TProgressControler::SetRange(TChannel channel, int minimum, int maximum, int position) {
  // Range before position, so SetBarPosition clamps against the new bounds.
  if (QProgressBar* bar = channels_[channel].bar) bar->setRange(minimum, maximum);
  SetBarPosition(channel, position);
  // The label shows the raw position with "%": position 50 in range 0..200 reads "50%".
  ShowText(channel, channels_[channel].caption, PercentText(position));
  // Lets the window paint the change before control returns to the caller.
  QCoreApplication::processEvents();
}

void TProgressControler::SetPosition(TChannel channel, int position) {
  SetBarPosition(channel, position);
  ShowText(channel, channels_[channel].caption, PercentText(position));
}

void TProgressControler::SetText(TChannel channel, const std::string& text, int position) {
  SetBarPosition(channel, position);
  ShowText(channel, channels_[channel].caption, text);
  QCoreApplication::processEvents();
}

void TProgressControler::SetCaption(TChannel channel, const std::string& caption) {
  channels_[channel].caption = caption;
  // An empty caption makes ShowText show just the caption's text, without a "caption: " prefix.
  ShowText(channel, {}, caption);
}

void TProgressControler::AskStop() {
  // The answer is not used: a running job cannot be stopped from here.
  ShowMessageDlg("Ви справді бажаєте зупинити процес?", TMsgDlgKind::Warning,
                 Buttons({TMsgDlgButtonKind::Yes, TMsgDlgButtonKind::No}));
}

namespace progress {

void StartProgress(QProgressBar* total, QProgressBar* detail, QLabel* totalLabel, QLabel* detailLabel,
                   QAbstractButton* stopButton, const std::string& totalCaption, const std::string& detailCaption) {
  // The old controller goes first: its destructor disconnects its stop handler and clears its
  // controls, so it cannot clear the same widgets after the new one has set them.
  FinishProgress();
  Controler() = std::make_unique<TProgressControler>(total, detail, totalLabel, detailLabel, stopButton, totalCaption,
                                                     detailCaption);
}

// Resetting runs the destructor, which clears the labels and bars.
void FinishProgress() { Controler().reset(); }

bool ProgressActive() { return Controler() != nullptr; }

void SetTotalRange(int minimum, int maximum, int position) {
  // Each forwarding call does nothing when no controller is active.
  if (auto& c = Controler()) c->SetRange(TProgressControler::Total, minimum, maximum, position);
}

void SetDetailRange(int minimum, int maximum, int position) {
  if (auto& c = Controler()) c->SetRange(TProgressControler::Detail, minimum, maximum, position);
}

void SetTotalPosition(int position) {
  if (auto& c = Controler()) c->SetPosition(TProgressControler::Total, position);
}

void SetDetailPosition(int position) {
  if (auto& c = Controler()) c->SetPosition(TProgressControler::Detail, position);
}

void SetTotalText(const std::string& text, int position) {
  if (auto& c = Controler()) c->SetText(TProgressControler::Total, text, position);
}

void SetDetailText(const std::string& text, int position) {
  if (auto& c = Controler()) c->SetText(TProgressControler::Detail, text, position);
}

void SetTotalCaption(const std::string& caption) {
  if (auto& c = Controler()) c->SetCaption(TProgressControler::Total, caption);
}

void SetDetailCaption(const std::string& caption) {
  if (auto& c = Controler()) c->SetCaption(TProgressControler::Detail, caption);
}

bool IsCancelled() { return false; }

}  // namespace progress

}  // namespace shared
