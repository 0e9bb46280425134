/*
 * Checks the message dialog layer: the fixed standard button rows and kind captions, ButtonsOf
 * turning a bit set into rows, and the rules NormalizeMessageEnd, EscapeButtonIndex and
 * UnattendedAnswer. It also checks the console dialog TConsoleMessageDlg, which reads answers from
 * a stream, and the facade that passes ShowMessageDlg and its siblings to whatever backend
 * SetMessageDlgBackend installed. The console tests feed an istringstream and compare what lands
 * in an ostringstream, so no terminal is needed.
 */
#include "shared/libDialogs.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/encoding.h"

namespace shared {
namespace {

using K = TMsgDlgButtonKind;

// Expected message and choice text goes through ToConsole, so the comparisons hold whatever
// encoding the console conversion applies.
std::string Console(const std::string& text) { return platform::encoding::ToConsole(text); }

// A custom row with kind 0, as every standard row has; the & marks the underlined letter, and
// result is what ShowMessage returns when the row is picked.
TMsgButtonInfo Button(const char* caption, std::uint16_t hotKey, std::int32_t result) {
  return TMsgButtonInfo{0, caption, hotKey, result};
}

// Yes, No and Cancel, with results 6, 7 and 2, shared by the interactive cases.
const TMsgBtnInfoArray kYesNoCancel = ButtonsOf(Buttons({K::Yes, K::No, K::Cancel}));

TEST(MessageDlgTable, StandardButtonsAreTheFixedRows) {
  static const struct {
    K kind;
    const char* caption;
    std::uint16_t hotKey;
    std::int32_t result;
  } cases[] = {
      {K::Yes, "Т&ак", 0x46, 6},
      {K::No, "Н&і", 0x53, 7},
      {K::OK, "О&К", 0x52, 1},
      {K::Cancel, "Скас&увати", 0x45, 2},
      {K::Abort, "П&рипинити", 0x48, 3},
      {K::Retry, "П&овторити", 0x4A, 4},
      {K::Ignore, "Про&пустити", 0x47, 5},
      {K::All, "В&сі", 0x43, 8},
      {K::NoToAll, "Ні &для всіх", 0x4C, 9},
      {K::YesToAll, "Так для &всіх", 0x44, 10},
      {K::Details, "Де&тальніше", 0x4E, 1},
      {K::Close, "За&крити", 0x52, 7},
      {K::Help, "Допомо&га", 0x55, 0},
  };
  // Each kind maps to one fixed row: Details shares result 1 with OK, Close shares 7 with No, and
  // Help's result is 0.
  for (const auto& c : cases) {
    const auto& row = StandardButton(c.kind);
    EXPECT_EQ(row.kind, 0) << c.caption;
    EXPECT_EQ(row.caption, c.caption);
    EXPECT_EQ(row.hotKey, c.hotKey) << c.caption;
    EXPECT_EQ(row.modalResult, c.result) << c.caption;
  }
}

TEST(MessageDlgTable, ButtonsOfFollowsBitOrderAndIgnoresHighBits) {
  static const struct {
    const char* name;
    TMsgDlgButtons set;
    std::vector<std::int32_t> results;
  } cases[] = {
      {"empty", 0, {}},
      {"given out of order", Buttons({K::Cancel, K::Yes, K::No}), {6, 7, 2}},
      {"high bits only", 0xE000, {}},
      {"high bits beside OK", static_cast<TMsgDlgButtons>(0xE000 | Buttons({K::OK})), {1}},
      {"help is bit 12", Buttons({K::Help, K::Details, K::Close}), {1, 7, 0}},
      {"every bit", 0xFFFF, {6, 7, 1, 2, 3, 4, 5, 8, 9, 10, 1, 7, 0}},
  };
  // Rows come out in bit order whatever order Buttons got, so Cancel, Yes, No yields 6, 7, 2. The
  // bits in 0xE000 match no kind and are dropped, and 0xFFFF gives all 13 rows.
  for (const auto& c : cases) {
    std::vector<std::int32_t> results;
    for (const auto& b : ButtonsOf(c.set)) results.push_back(b.modalResult);
    EXPECT_EQ(results, c.results) << c.name;
  }
  // No comes before OK in bit order, so element 1 is OK.
  EXPECT_EQ(ButtonsOf(Buttons({K::No, K::OK}))[1].caption, "О&К");
}

TEST(MessageDlgTable, KindCaptions) {
  static const struct {
    TMsgDlgKind kind;
    const char* caption;
  } cases[] = {{TMsgDlgKind::Warning, "Увага"},
               {TMsgDlgKind::Error, "Помилка"},
               {TMsgDlgKind::Information, "Інформація"},
               {TMsgDlgKind::Confirmation, "Підтвердження"}};
  for (const auto& c : cases) EXPECT_EQ(KindCaption(c.kind), c.caption);

  // Custom takes the application title, which is process-wide and is therefore put back
  // afterwards.
  const std::string previous = ApplicationTitle();
  SetApplicationTitle("Тарвікс");
  EXPECT_EQ(KindCaption(TMsgDlgKind::Custom), "Тарвікс");
  SetApplicationTitle(previous);
}

TEST(MessageDlgRules, NormalizeMessageEnd) {
  static const struct {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"empty", "", "."},
      {"no punctuation", "Готово", "Готово."},
      {"full stop kept", "Готово.", "Готово."},
      {"ellipsis", "Зачекайте...", "Зачекайте."},
      {"exclamation", "Увага!", "Увага."},
      {"question", "Продовжити?", "Продовжити?"},
      {"question and exclamation", "Що?!", "Що?"},
      {"question then blank", "Продовжити? ", "Продовжити?"},
      {"question inside the run", "Так?. ! ", "Так?"},
      {"only punctuation", " .!. ", "."},
      {"only a question mark", "?", "?"},
      {"punctuation inside stays", "Файл a.b! Далі", "Файл a.b! Далі."},
      {"line breaks inside stay", "Рядок 1.\r\nРядок 2!!", "Рядок 1.\r\nРядок 2."},
      {"ending line break", "Рядок 1.\r\nРядок 2\r\n", "Рядок 1.\r\nРядок 2."},
      {"ending blank lines", "Рядок\n\n", "Рядок."},
      {"full stop then line break", "Готово.\r\n\r\n", "Готово."},
      {"question then line break", "Продовжити?\n", "Продовжити?"},
  };
  // The trailing run of dots, exclamation marks, blanks and line breaks is cut. If that run held a
  // question mark, one ? ends the text; otherwise one full stop does. So "Так?. ! " becomes
  // "Так?", empty text becomes ".", and punctuation or line breaks before the last word stay.
  for (const auto& c : cases) EXPECT_EQ(NormalizeMessageEnd(c.text), c.expected) << c.name;
}

TEST(MessageDlgRules, EscapeButtonAndUnattendedAnswer) {
  static const struct {
    const char* name;
    TMsgBtnInfoArray buttons;
    int escape;
    std::int32_t answer;
  } cases[] = {
      {"none", {}, -1, 2},
      {"OK alone", ButtonsOf(Buttons({K::OK})), 0, 1},
      {"Yes No", ButtonsOf(Buttons({K::Yes, K::No})), 1, 7},
      {"Yes No Cancel", ButtonsOf(Buttons({K::Yes, K::No, K::Cancel})), 2, 2},
      {"Abort Retry Ignore", ButtonsOf(Buttons({K::Abort, K::Retry, K::Ignore})), -1, 2},
      {"OK Cancel", ButtonsOf(Buttons({K::OK, K::Cancel})), 1, 2},
      {"OK not alone", ButtonsOf(Buttons({K::OK, K::Help})), -1, 2},
      {"Close counts as No", ButtonsOf(Buttons({K::Details, K::Close})), 1, 7},
      {"explicit 91 92", {Button("&Застосувати", 'P', 91), Button("&Пропустити", 'G', 92)}, -1, 2},
      {"explicit beside Cancel", {Button("&A", 'A', 91), Button("&B", 'B', 2), Button("&C", 'C', 2)}, 1, 2},
      {"two No buttons, the last", {Button("&A", 'A', 7), Button("&B", 'B', 91), Button("&C", 'C', 7)}, 2, 7},
      {"Cancel wins over an earlier No", {Button("&A", 'A', 7), Button("&B", 'B', 2)}, 1, 2},
      {"OK not first", {Button("&A", 'A', 91), StandardButton(K::OK)}, -1, 2},
      {"OK first of two", {StandardButton(K::OK), Button("&A", 'A', 91)}, -1, 2},
  };
  // EscapeButtonIndex takes the first row with result 2, else the last row with 7, else 0 when OK
  // is the only row, else -1. UnattendedAnswer is that row's result, or 2 when there is none. For
  // example, rows with results 7, 91, 7 give index 2 and answer 7.
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeButtonIndex(c.buttons), c.escape) << c.name;
    EXPECT_EQ(UnattendedAnswer(c.buttons), c.answer) << c.name;
  }
}

class ConsoleDlgTest : public ::testing::Test {
 protected:
  std::int32_t Ask(const TMsgBtnInfoArray& buttons, const std::string& input, bool interactive,
                   const std::string& text = "Зберегти зміни") {
    // The streams are reused across table cases: str sets the new input and clear drops the
    // end-of-file state an earlier case left.
    in_.str(input);
    in_.clear();
    err_.str({});
    TConsoleMessageDlg dlg(err_, in_, interactive);
    return dlg.ShowMessage(text, TMsgDlgKind::Confirmation, buttons, "Підтвердження");
  }
  // Whatever input the dialog left unread, to show whether it read at all.
  std::string Unread() {
    std::string rest;
    std::getline(in_, rest, '\0');
    return rest;
  }
  std::ostringstream err_;
  std::istringstream in_;
};

TEST_F(ConsoleDlgTest, NotInteractiveTakesTheEscapeAnswerWithoutReading) {
  static const struct {
    const char* name;
    TMsgBtnInfoArray buttons;
    std::int32_t answer;
    const char* shown;
  } cases[] = {
      {"Yes No", ButtonsOf(Buttons({K::Yes, K::No})), 7, "[F] Так  [S] Ні\n→ Ні\n"},
      {"Yes No Cancel", ButtonsOf(Buttons({K::Yes, K::No, K::Cancel})), 2,
       "[F] Так  [S] Ні  [E] Скасувати\n→ Скасувати\n"},
      {"no Escape button", ButtonsOf(Buttons({K::Abort, K::Retry, K::Ignore})), 2,
       "[H] Припинити  [J] Повторити  [G] Пропустити\n→ (без відповіді)\n"},
      {"hot key not a letter", {Button("&Так", 0, 91), Button("&Ні", 0x53, 7)}, 7, "[1] Так  [S] Ні\n→ Ні\n"},
  };
  // Without interaction the dialog prints the choices and the answer it takes but reads nothing.
  // So "f" stays unread and Yes No ends on No. A row with hot key 0 is listed by its one-based
  // number, [1].
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.buttons, "f\n", false), c.answer) << c.name;
    EXPECT_EQ(err_.str(), Console(std::string("Підтвердження: Зберегти зміни.\n") + c.shown)) << c.name;
    EXPECT_EQ(Unread(), "f\n") << c.name;
  }
}

TEST_F(ConsoleDlgTest, InteractiveAnswers) {
  static const struct {
    const char* name;
    TMsgBtnInfoArray buttons;
    const char* input;
    std::int32_t answer;
  } cases[] = {
      {"hot key lower case", kYesNoCancel, "f\n", 6},
      {"hot key upper case", kYesNoCancel, "S\n", 7},
      {"hot key with blanks and CR", kYesNoCancel, "  s \r\n", 7},
      {"caption upper case", kYesNoCancel, "ТАК\n", 6},
      {"caption lower case", kYesNoCancel, "ні\n", 7},
      {"underlined letter", kYesNoCancel, "А\n", 6},
      {"number", kYesNoCancel, "2\n", 7},
      {"garbage then valid", kYesNoCancel, "так?\n4\n1\n", 6},
      {"empty line", kYesNoCancel, "\nf\n", 2},
      {"end of input", kYesNoCancel, "", 2},
      {"end of input after garbage", kYesNoCancel, "x\n", 2},
      {"three unknown answers", kYesNoCancel, "x\ny\nz\nf\n", 2},
      {"shared hot key takes the leftmost", ButtonsOf(Buttons({K::OK, K::Close})), "r\n", 1},
      {"help is no answer", ButtonsOf(Buttons({K::Yes, K::No, K::Help})), "u\n3\ns\n", 7},
      {"explicit results", {Button("&Застосувати", 'P', 91), Button("&Далі", 'N', 92)}, "далі\n", 92},
      {"explicit unattended", {Button("&Застосувати", 'P', 91), Button("&Далі", 'N', 92)}, "\n", 2},
  };
  // A line matches a hot key or caption in either case, the underlined letter, or a one-based
  // number, after blanks and CR are trimmed. An empty line, end of input or three unknown lines
  // give the unattended answer, so the fourth line's f is never used. A hot key shared by OK and
  // Close picks the leftmost. Help is neither listed nor numbered, so neither u nor 3 picks it.
  for (const auto& c : cases) EXPECT_EQ(Ask(c.buttons, c.input, true), c.answer) << c.name;
}

TEST_F(ConsoleDlgTest, InteractiveShowsChoicesAndTheFallbackAnswer) {
  // x is unknown, so the choices are asked a second time; the empty line then ends on No, the
  // escape answer.
  EXPECT_EQ(Ask(ButtonsOf(Buttons({K::Yes, K::No, K::Help})), "x\n\n", true), 7);
  const std::string shown = err_.str();
  const std::string choices = Console("[F] Так  [S] Ні > ");
  const auto first = shown.find(choices);
  ASSERT_NE(first, std::string::npos) << shown;
  EXPECT_NE(shown.find(choices, first + 1), std::string::npos) << "asked only once: " << shown;
  EXPECT_EQ(shown.find(Console("Допомога")), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with(Console("→ Ні\n"))) << shown;
}

TEST_F(ConsoleDlgTest, FewButtonsAskNothing) {
  static const struct {
    const char* name;
    TMsgBtnInfoArray buttons;
    std::int32_t answer;
  } cases[] = {
      {"no buttons", {}, 2},
      {"OK", ButtonsOf(Buttons({K::OK})), 1},
      {"single Yes", ButtonsOf(Buttons({K::Yes})), 6},
      {"single explicit", {Button("&Далі", 'N', 92)}, 92},
      {"Help only", ButtonsOf(Buttons({K::Help})), 2},
      {"OK and Help", ButtonsOf(Buttons({K::OK, K::Help})), 1},
  };
  // With at most one answering row, Help not counted, only the message is printed and that row's
  // result returned, or 2 when there is none; the input stays unread.
  for (const auto& c : cases) {
    EXPECT_EQ(Ask(c.buttons, "s\n", true), c.answer) << c.name;
    EXPECT_EQ(err_.str(), Console("Підтвердження: Зберегти зміни.\n")) << c.name;
    EXPECT_EQ(Unread(), "s\n") << c.name;
  }
}

TEST_F(ConsoleDlgTest, MessageKeepsItsLinesAndGetsItsEndingFixed) {
  // The CRLF inside becomes a plain line break, and the ending !! becomes a full stop.
  Ask(ButtonsOf(Buttons({K::OK})), "", false, "Перший рядок\r\nДругий рядок!!");
  EXPECT_EQ(err_.str(), Console("Підтвердження: Перший рядок\nДругий рядок.\n"));
}

TEST_F(ConsoleDlgTest, MemoAndErrorDialog) {
  TConsoleMessageDlg dlg(err_, in_, true);
  // The memo is written as caption, colon, then its text unchanged.
  dlg.ShowMemo("qryUpdate", "select 1\nfrom dual\n:ID=5\n");
  EXPECT_EQ(err_.str(), "qryUpdate:\nselect 1\nfrom dual\n:ID=5\n");

  static const struct {
    const char* name;
    const char* details;
    const char* shown;
  } cases[] = {
      {"with details", "ERROR: 42P01 relation missing",
       "Помилка: Не вдалося.\nДетальніше:\nERROR: 42P01 relation missing\n"},
      {"without details", "", "Помилка: Не вдалося.\n"},
  };
  // A Детальніше block is added only when the details are not empty.
  for (const auto& c : cases) {
    err_.str({});
    dlg.ShowError("Помилка", "Не вдалося.", c.details);
    EXPECT_EQ(err_.str(), Console(c.shown)) << c.name;
  }
}

// What the recording backend received, so the facade tests can see what arrived.
struct Recorded {
  int messages = 0;
  std::string text, caption, memo, error;
  TMsgDlgKind kind = TMsgDlgKind::Warning;
  TMsgBtnInfoArray buttons;
};

// Backend that logs each call into a shared Recorded and answers every message with one fixed
// result.
class RecordingBackend final : public IMessageDlgBackend {
 public:
  RecordingBackend(Recorded& log, std::int32_t answer) : log_(log), answer_(answer) {}
  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                           const std::string& caption) override {
    ++log_.messages;
    log_.text = text;
    log_.kind = kind;
    log_.buttons = buttons;
    log_.caption = caption;
    return answer_;
  }
  // Memo and error arguments are joined with |, so one string checks them all.
  void ShowMemo(const std::string& caption, const std::string& text) override { log_.memo = caption + "|" + text; }
  void ShowError(const std::string& caption, const std::string& message, const std::string& details) override {
    log_.error = caption + "|" + message + "|" + details;
  }

 private:
  Recorded& log_;
  std::int32_t answer_;
};

class DialogFacadeTest : public ::testing::Test {
 protected:
  // The backend is global, so each test ends by installing null, which puts the console backend
  // back.
  void TearDown() override { SetMessageDlgBackend(nullptr); }
  Recorded log_;
};

TEST_F(DialogFacadeTest, CallsGoToTheCurrentBackendWithTheResolvedCaption) {
  SetMessageDlgBackend(std::make_unique<RecordingBackend>(log_, 92));

  // The facade resolves the Confirmation caption and the rows, but passes the text as given. No
  // and Yes arrive Yes first, by bit order.
  EXPECT_EQ(ShowMessageDlg("Видалити файл", TMsgDlgKind::Confirmation, Buttons({K::No, K::Yes})), 92);
  EXPECT_EQ(log_.caption, "Підтвердження");
  EXPECT_EQ(log_.text, "Видалити файл") << "the backend normalises, not the facade";
  EXPECT_EQ(log_.kind, TMsgDlgKind::Confirmation);
  ASSERT_EQ(log_.buttons.size(), 2u);
  EXPECT_EQ(log_.buttons[0].modalResult, mrYes);

  const TMsgBtnInfoArray own = {Button("&Застосувати", 'P', 91)};
  // An explicit caption wins over the kind's own.
  ShowMessageDlgEx("Текст", TMsgDlgKind::Error, own, "Власний заголовок");
  EXPECT_EQ(log_.caption, "Власний заголовок");
  EXPECT_EQ(log_.buttons[0].caption, "&Застосувати");

  ShowMessageMemo("qry", "select 1");
  ShowErrorDialog("Помилка", "Збій", "деталі");
  EXPECT_EQ(log_.memo, "qry|select 1");
  EXPECT_EQ(log_.error, "Помилка|Збій|деталі");
  // Only ShowMessageDlg and ShowMessageDlgEx count as messages; memo and error do not.
  EXPECT_EQ(log_.messages, 2);
}

TEST_F(DialogFacadeTest, SwapReturnsThePreviousAndNullRestoresTheConsole) {
  Recorded second;
  SetMessageDlgBackend(std::make_unique<RecordingBackend>(log_, 6));
  // Each swap hands back ownership of the replaced backend, which stays usable and can be
  // installed again.
  auto previous = SetMessageDlgBackend(std::make_unique<RecordingBackend>(second, 7));
  ASSERT_NE(dynamic_cast<RecordingBackend*>(previous.get()), nullptr);

  EXPECT_EQ(ShowMessageDlg("a", TMsgDlgKind::Warning, Buttons({K::OK})), 7);
  EXPECT_EQ(second.messages, 1);

  // The returned backend is whole and can be put back.
  auto replaced = SetMessageDlgBackend(std::move(previous));
  EXPECT_EQ(ShowMessageDlg("b", TMsgDlgKind::Warning, Buttons({K::OK})), 6);
  EXPECT_EQ(log_.messages, 1);
  EXPECT_EQ(second.messages, 1);

  // Null returns the current backend and installs the console one, as the next swap's result
  // shows.
  auto recorder = SetMessageDlgBackend(nullptr);
  EXPECT_NE(dynamic_cast<RecordingBackend*>(recorder.get()), nullptr);
  auto restored = SetMessageDlgBackend(std::make_unique<RecordingBackend>(log_, 6));
  EXPECT_NE(dynamic_cast<TConsoleMessageDlg*>(restored.get()), nullptr);
}

}  // namespace
}  // namespace shared
