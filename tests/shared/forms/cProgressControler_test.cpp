/*
 * Tests FitLabelText and the progress functions, which drive one pair of progress bars and labels,
 * plus an optional stop button, through state that StartProgress sets up and FinishProgress
 * clears. The FitLabelText tests use a fixed font and check that a caption joined with text is cut
 * to a width, ends in dots and never splits a character. The fixture builds a host widget with two
 * 0 to 100 bars, 300 pixels wide, two wide labels in an enlarged font and a stop button. It
 * installs a dialog backend that answers Yes. TearDown ends any progress before destroying the
 * widgets and then restores the previous backend.
 */
#include "shared/forms/cProgressControler.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/forms/libProgressBars.h"
#include "shared/forms/uQtTools.h"
#include "shared/libDialogs.h"

namespace shared {
namespace {

using namespace shared::progress;

const std::string kTotalCaption = "Прогрес загалом";
const std::string kDetailCaption = "Поточний крок";

// One recorded question: its text, its kind and the modal results of the buttons it offered.
struct TAsked {
  std::string text;
  TMsgDlgKind kind;
  std::vector<std::int32_t> results;
};

class TRecordingBackend final : public IMessageDlgBackend {
 public:
  TRecordingBackend(std::vector<TAsked>& asked, std::int32_t answer) : asked_(asked), answer_(answer) {}
  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                           const std::string&) override {
    TAsked entry{text, kind, {}};
    for (const auto& b : buttons) entry.results.push_back(b.modalResult);
    asked_.push_back(entry);
    // Every question gets the same fixed answer; the fixture uses mrYes.
    return answer_;
  }
  // Any memo or error dialog fails the test, since the controller should only ask the stop
  // question.
  void ShowMemo(const std::string&, const std::string&) override { ADD_FAILURE() << "unexpected memo"; }
  void ShowError(const std::string&, const std::string&, const std::string&) override {
    ADD_FAILURE() << "unexpected error dialog";
  }

 private:
  std::vector<TAsked>& asked_;
  std::int32_t answer_;
};

bool IsPrefixOf(const std::string& prefix, const std::string& whole) {
  // compare yields 0 only when whole begins with prefix. A whole shorter than the prefix compares
  // only its own shorter text and so never matches.
  return whole.compare(0, prefix.size(), prefix) == 0;
}

std::string WithoutEllipsis(const std::string& text) {
  // Strips one trailing "..." if present, so "abc..." gives "abc" and "abc" stays as it is.
  if (text.size() >= 3 && text.compare(text.size() - 3, 3, "...") == 0) return text.substr(0, text.size() - 3);
  return text;
}

bool IsValidUtf8(const std::string& text) {
  // Invalid UTF-8 is replaced during the round trip through QString, so the text survives
  // unchanged only if it was valid.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8().toStdString() == text;
}

TEST(FitLabelText, ComposesCutsAndTrims) {
  // A named font and size make the measured widths independent of the application's default font.
  const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 9));
  // Wide enough that nothing is ever cut in these cases.
  const int wide = 100000;
  static const struct {
    const char* name;
    std::string caption;
    std::string text;
    int barWidth;
    std::string expected;
  } cases[] = {
      {"caption and text", kTotalCaption, "T", wide, "Прогрес загалом: T"},
      {"text alone without a caption", "", "12%", wide, "12%"},
      {"empty caption and text", "", "", wide, ""},
      {"blanks trimmed count as shortened", kTotalCaption, "файл  ", wide, "Прогрес загалом: файл..."},
      {"leading blanks without a caption", "", "  a", wide, "a..."},
      {"no room even for the dots", kTotalCaption, "T", 0, "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitLabelText(c.caption, c.text, metrics, c.barWidth), c.expected) << c.name;
  }
}

TEST(FitLabelText, TooWideTextEndsInDotsAndFits) {
  const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 9));
  const std::string text = "Відновлення таблиці документів із резервної копії бази даних підприємства";
  const std::string composed = kTotalCaption + ": " + text;
  // Precondition: unless the whole text is wider than 300, nothing would be cut and the test would
  // check nothing.
  ASSERT_GT(metrics.horizontalAdvance(QStr(composed)), 300);

  const std::string fitted = FitLabelText(kTotalCaption, text, metrics, 300);
  EXPECT_TRUE(fitted.ends_with("...")) << fitted;
  EXPECT_LE(metrics.horizontalAdvance(QStr(fitted)), 300) << fitted;
  EXPECT_TRUE(IsPrefixOf(WithoutEllipsis(fitted), composed)) << fitted;
  // Only as much is cut as needed: one more character (past the trimmed blanks) would not fit.
  const QString whole = QStr(composed);
  qsizetype kept = QStr(WithoutEllipsis(fitted)).size();
  while (kept < whole.size() && whole[kept].isSpace()) ++kept;
  const QString next = whole.left(kept + 1);
  // The next visible character plus the dots must exceed 300, so the fitting kept as much as it
  // could.
  EXPECT_GT(metrics.horizontalAdvance(next + QStringLiteral("...")), 300) << fitted;
}

TEST(FitLabelText, NeverCutsInsideACharacter) {
  const QFontMetrics metrics(QFont(QStringLiteral("Sans"), 9));
  // Cyrillic letters (two bytes each; the wide ones are wider than the replacement mark that half
  // of one would show) and characters outside the basic plane (a surrogate pair in UTF-16, wider
  // than half of it).
  const std::string text = "Їжак ЖЩШЮ ґудзик \U0001F600\U0001F600 файл єнот";
  const std::string composed = kTotalCaption + ": " + text;
  // Every width from 0 to 40 past the full text, so every possible cut point is tried.
  for (int width = 0; width <= metrics.horizontalAdvance(QStr(composed)) + 40; ++width) {
    const std::string fitted = FitLabelText(kTotalCaption, text, metrics, width);
    const std::string kept = WithoutEllipsis(fitted);
    // A cut inside a two-byte letter or a surrogate pair would show up here as invalid UTF-8.
    ASSERT_TRUE(IsValidUtf8(fitted)) << "width " << width;
    ASSERT_TRUE(IsPrefixOf(kept, composed)) << "width " << width << ": " << fitted;
  }
}

class ProgressControlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every stop question is answered Yes.
    previous_ = SetMessageDlgBackend(std::make_unique<TRecordingBackend>(asked_, mrYes));
    host_ = std::make_unique<QWidget>();
    total_ = new QProgressBar(host_.get());
    detail_ = new QProgressBar(host_.get());
    totalLabel_ = new QLabel(QStringLiteral("#"), host_.get());
    detailLabel_ = new QLabel(QStringLiteral("#"), host_.get());
    stop_ = new QPushButton(QStringLiteral("Stop"), host_.get());
    for (QProgressBar* bar : {total_, detail_}) {
      bar->setRange(0, 100);
      bar->resize(300, 19);
    }
    // Labels wider than their bars and in a larger font than the application's: the fitting
    // must measure the bar's width in the label's font.
    QFont big = host_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    for (QLabel* label : {totalLabel_, detailLabel_}) {
      label->resize(2000, 30);
      label->setFont(big);
    }
    // Precondition that the short expected texts fit the 300 pixel bars in the enlarged font, so
    // only the long-text test sees dots.
    ASSERT_LE(totalLabel_->fontMetrics().horizontalAdvance(QStr(kTotalCaption + ": 100%...")), 300)
        << "the short texts of the tests must fit the bars";
    host_->resize(2100, 200);
    host_->show();
  }

  void TearDown() override {
    // Ends any progress a test left running before its widgets are destroyed, so each test starts
    // with none.
    FinishProgress();
    host_.reset();
    SetMessageDlgBackend(std::move(previous_));
  }

  // Starts with the fixture's widgets and the two default captions.
  void Start() { StartProgress(total_, detail_, totalLabel_, detailLabel_, stop_, kTotalCaption, kDetailCaption); }

  std::string Text(QLabel* label) const { return StdStr(label->text()); }

  std::vector<TAsked> asked_;
  std::unique_ptr<IMessageDlgBackend> previous_;
  std::unique_ptr<QWidget> host_;
  QProgressBar* total_ = nullptr;
  QProgressBar* detail_ = nullptr;
  QLabel* totalLabel_ = nullptr;
  QLabel* detailLabel_ = nullptr;
  QPushButton* stop_ = nullptr;
};

TEST_F(ProgressControlerTest, StartShowsTheCaptions) {
  Start();
  EXPECT_TRUE(ProgressActive());
  EXPECT_EQ(Text(totalLabel_), kTotalCaption);
  EXPECT_EQ(Text(detailLabel_), kDetailCaption);
}

TEST_F(ProgressControlerTest, EachFunctionDrivesItsOwnChannel) {
  static const struct {
    const char* name;
    std::function<void()> call;
    bool total;  // else detail
    std::string label;
    int minimum, maximum, value;
  } cases[] = {
      {"total range", [] { SetTotalRange(0, 57, 10); }, true, kTotalCaption + ": 10%", 0, 57, 10},
      {"detail range", [] { SetDetailRange(0, 57, 10); }, false, kDetailCaption + ": 10%", 0, 57, 10},
      {"total position", [] { SetTotalPosition(42); }, true, kTotalCaption + ": 42%", 0, 100, 42},
      {"detail position", [] { SetDetailPosition(42); }, false, kDetailCaption + ": 42%", 0, 100, 42},
      {"total text", [] { SetTotalText("T", 7); }, true, kTotalCaption + ": T", 0, 100, 7},
      {"detail text", [] { SetDetailText("T", 7); }, false, kDetailCaption + ": T", 0, 100, 7},
      {"total caption", [] { SetTotalCaption("Архів"); }, true, "Архів", 0, 100, 0},
      {"detail caption", [] { SetDetailCaption("Архів"); }, false, "Архів", 0, 100, 0},
      // The label shows the position as given, the bar stands at the end of its range.
      {"position beyond the range", [] { SetTotalRange(0, 5, 9); }, true, kTotalCaption + ": 9%", 0, 5, 5},
  };
  for (const auto& c : cases) {
    Start();
    c.call();
    QProgressBar* bar = c.total ? total_ : detail_;
    QLabel* label = c.total ? totalLabel_ : detailLabel_;
    QLabel* other = c.total ? detailLabel_ : totalLabel_;
    EXPECT_EQ(Text(label), c.label) << c.name;
    EXPECT_EQ(bar->minimum(), c.minimum) << c.name;
    EXPECT_EQ(bar->maximum(), c.maximum) << c.name;
    EXPECT_EQ(bar->value(), c.value) << c.name;
    // A call on one channel must leave the other label showing its start caption.
    EXPECT_EQ(Text(other), c.total ? kDetailCaption : kTotalCaption) << c.name << ": the other channel changed";
    FinishProgress();
    // Range cases leave a bar at 0 to 57 or 0 to 5, so the ranges are reset by hand before the
    // next case.
    for (QProgressBar* b : {total_, detail_}) b->setRange(0, 100);
  }
}

TEST_F(ProgressControlerTest, ANewCaptionPrefixesLaterTexts) {
  Start();
  SetDetailCaption("Таблиця");
  SetDetailText("docs", 3);
  EXPECT_EQ(Text(detailLabel_), "Таблиця: docs");
  // With an empty caption the label shows the text alone, with no separator: position 4 reads
  // "4%".
  SetDetailCaption("");
  SetDetailPosition(4);
  EXPECT_EQ(Text(detailLabel_), "4%");
}

TEST_F(ProgressControlerTest, LongTextFitsTheBarInTheLabelsFont) {
  Start();
  const std::string text = "Відновлення таблиці документів із резервної копії";
  SetTotalText(text, 50);
  const std::string shown = Text(totalLabel_);
  EXPECT_TRUE(shown.ends_with("...")) << shown;
  EXPECT_TRUE(IsPrefixOf(WithoutEllipsis(shown), kTotalCaption + ": " + text)) << shown;
  // The text is fitted to the bar's width but measured in the label's font, not the application's.
  EXPECT_LE(totalLabel_->fontMetrics().horizontalAdvance(totalLabel_->text()), total_->width()) << shown;
  // The same result as calling FitLabelText directly with the label's metrics and the bar's width.
  EXPECT_EQ(shown, FitLabelText(kTotalCaption, text, totalLabel_->fontMetrics(), total_->width()));
}

TEST_F(ProgressControlerTest, FinishClearsAndALaterStartBeginsThere) {
  Start();
  SetTotalRange(0, 57, 10);
  SetDetailText("крок", 80);
  FinishProgress();
  EXPECT_FALSE(ProgressActive());
  // Finish empties both labels and sets both bars back to 0.
  EXPECT_EQ(Text(totalLabel_), "");
  EXPECT_EQ(Text(detailLabel_), "");
  EXPECT_EQ(total_->value(), 0);
  EXPECT_EQ(detail_->value(), 0);

  // Without a controller the functions change nothing.
  SetTotalText("late", 30);
  SetDetailRange(0, 10, 5);
  EXPECT_EQ(Text(totalLabel_), "");
  EXPECT_EQ(detail_->value(), 0);
  FinishProgress();

  // Starting again with no stop button and an empty detail caption begins from cleared labels and
  // zeroed bars.
  StartProgress(total_, detail_, totalLabel_, detailLabel_, nullptr, "Знову", "");
  EXPECT_EQ(Text(totalLabel_), "Знову");
  EXPECT_EQ(Text(detailLabel_), "");
  EXPECT_EQ(total_->value(), 0);
  EXPECT_EQ(detail_->value(), 0);
  SetTotalPosition(3);
  // The new total caption prefixes later texts.
  EXPECT_EQ(Text(totalLabel_), "Знову: 3%");
}

TEST_F(ProgressControlerTest, StopButtonOnlyAsks) {
  int ownClicks = 0;
  // Connected before Start, so the test can show the controller adds its question alongside the
  // button's existing handlers.
  QObject::connect(stop_, &QPushButton::clicked, [&ownClicks] { ++ownClicks; });
  Start();
  SetTotalRange(0, 57, 10);
  QTest::mouseClick(stop_, Qt::LeftButton);

  ASSERT_EQ(asked_.size(), 1u);
  // The question is a warning with Yes and No buttons.
  EXPECT_EQ(asked_[0].text, "Ви справді бажаєте зупинити процес?");
  EXPECT_EQ(asked_[0].kind, TMsgDlgKind::Warning);
  EXPECT_EQ(asked_[0].results, (std::vector<std::int32_t>{mrYes, mrNo}));
  // Answered Yes, and still nothing stops or changes.
  EXPECT_FALSE(IsCancelled());
  EXPECT_TRUE(ProgressActive());
  EXPECT_EQ(total_->value(), 10);
  EXPECT_EQ(Text(totalLabel_), kTotalCaption + ": 10%");
  // Handlers the button had before keep running beside the question.
  EXPECT_EQ(ownClicks, 1);

  // A second start on the same button asks once per click, and after the end not at all.
  Start();
  QTest::mouseClick(stop_, Qt::LeftButton);
  EXPECT_EQ(asked_.size(), 2u);
  FinishProgress();
  QTest::mouseClick(stop_, Qt::LeftButton);
  EXPECT_EQ(asked_.size(), 2u);
  // The button's own handler ran on all three clicks, including the one after FinishProgress.
  EXPECT_EQ(ownClicks, 3);
  // Even after a Yes answer, the cancelled state never becomes set.
  EXPECT_FALSE(IsCancelled());
}

TEST_F(ProgressControlerTest, DestroyedControlsAreSkipped) {
  Start();
  // Widgets deleted while progress is running: later calls must skip them and still update the
  // rest.
  delete total_;
  total_ = nullptr;
  delete stop_;
  stop_ = nullptr;
  SetTotalRange(0, 10, 4);
  // The total label still updates although its bar and the stop button are gone.
  EXPECT_EQ(Text(totalLabel_), kTotalCaption + ": 4%");
  delete detailLabel_;
  detailLabel_ = nullptr;
  SetDetailText("x", 1);
  // The detail bar still moves although its label is gone.
  EXPECT_EQ(detail_->value(), 1);
  FinishProgress();
  EXPECT_EQ(Text(totalLabel_), "");
  EXPECT_EQ(detail_->value(), 0);
}

TEST_F(ProgressControlerTest, DrivesTheProgressPanel) {
  // The same functions drive the real progress panel's own bars, labels and cancel button.
  TfrmProgress panel;
  panel.show();
  StartProgress(panel.prgbTotal, panel.prgbDetail, panel.lblTotal, panel.lblDetail, panel.btnCancel, kTotalCaption,
                kDetailCaption);
  SetTotalRange(0, 57, 10);
  SetDetailText("T", 40);
  EXPECT_EQ(StdStr(panel.lblTotal->text()), kTotalCaption + ": 10%");
  EXPECT_EQ(StdStr(panel.lblDetail->text()), kDetailCaption + ": T");
  EXPECT_EQ(panel.prgbTotal->value(), 10);
  EXPECT_EQ(panel.prgbDetail->value(), 40);
  QTest::mouseClick(panel.btnCancel, Qt::LeftButton);
  EXPECT_EQ(asked_.size(), 1u);
  // The cancel button asks once, and a Yes answer still leaves the cancelled state unset.
  EXPECT_FALSE(IsCancelled());
  FinishProgress();
  EXPECT_EQ(StdStr(panel.lblTotal->text()), "");
  EXPECT_EQ(panel.prgbDetail->value(), 0);
}

}  // namespace
}  // namespace shared
