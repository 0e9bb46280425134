/*
 * Builds and shows every message dialog through one process-wide backend, which starts as the
 * console backend and can be swapped by SetMessageDlgBackend. Standard buttons come from a fixed
 * table whose row order matches TMsgDlgButtonKind, so a kind's value is both its row index and its
 * bit in a button set. ShowMessageDlg turns a set into rows, takes the kind's caption when none is
 * given, and passes the rest to the backend. The console backend prints the normalised text,
 * offers the buttons that can answer, matches a typed reply against hot keys, underlined letters,
 * captions and numbers, and otherwise falls back to the dialog's unattended answer.
 */
#include "shared/libDialogs.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

#include "platform/encoding.h"
#include "shared/uAssert.h"

namespace shared {
namespace {

// Equal to the number of TMsgDlgButtonKind members; Buttons, StandardButton and ButtonsOf all rely
// on row n of the table being the kind whose value is n.
constexpr std::size_t kStandardButtonCount = 13;

// Built once on first use and handed out by reference; because rows follow the enum order, the row
// at index 1 is the No button.
const std::array<TMsgButtonInfo, kStandardButtonCount>& StandardTable() {
  static const std::array<TMsgButtonInfo, kStandardButtonCount> table = {{
      {0, "Т&ак", 0x46, mrYes},
      {0, "Н&і", 0x53, mrNo},
      {0, "О&К", 0x52, mrOk},
      {0, "Скас&увати", 0x45, mrCancel},
      {0, "П&рипинити", 0x48, mrAbort},
      {0, "П&овторити", 0x4A, mrRetry},
      {0, "Про&пустити", 0x47, mrIgnore},
      {0, "В&сі", 0x43, mrAll},
      {0, "Ні &для всіх", 0x4C, mrNoToAll},
      {0, "Так для &всіх", 0x44, mrYesToAll},
      {0, "Де&тальніше", 0x4E, mrOk},
      {0, "За&крити", 0x52, mrNo},
      {0, "Допомо&га", 0x55, mrNone},
  }};
  return table;
}

std::string& TitleStorage() {
  static std::string title;
  return title;
}
// Kept apart from the text so that a title deliberately set to the empty string is not replaced by
// the file name.
bool g_titleSet = false;

// Created on first use, so callers never meet a null backend, even before SetMessageDlgBackend is
// ever called.
std::unique_ptr<IMessageDlgBackend>& Backend() {
  static std::unique_ptr<IMessageDlgBackend> backend;
  if (!backend) backend = std::make_unique<TConsoleMessageDlg>();
  return backend;
}

// The caption as the button shows it: "&&" stands for '&', a single '&' only marks the letter.
std::string PlainCaption(const std::string& caption) {
  std::string plain;
  plain.reserve(caption.size());
  // Example: "Ні &для всіх" becomes "Ні для всіх" and "A&&B" becomes "A&B"; a lone '&' at the very
  // end is dropped.
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        plain += '&';
        ++i;
      }
      continue;
    }
    plain += caption[i];
  }
  return plain;
}

// Only a Latin letter key can be typed back as an answer; other choices are listed by number.
char HotKeyLetter(std::uint16_t hotKey) { return hotKey >= 'A' && hotKey <= 'Z' ? static_cast<char>(hotKey) : 0; }

// Messages are often built with CR LF line breaks; a terminal wants LF alone.
std::string ConsoleText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR that is followed by LF is dropped; a lone CR stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return platform::encoding::ToConsole(out);
}

void WriteBlock(std::ostream& err, const std::string& text) {
  const std::string converted = ConsoleText(text);
  err << converted;
  // Ends every block with exactly one line break, adding it only when the converted text lacks
  // one; an empty text prints as an empty line.
  if (converted.empty() || converted.back() != '\n') err << '\n';
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Index into choices of the answer, or -1 when the answer names none of them.
int MatchAnswer(const std::string& answer, const TMsgBtnInfoArray& choices) {
  namespace enc = platform::encoding;
  // Only a one-byte answer can be a hot-key letter; it is upper-cased first, so "y" and "Y" pick
  // the same choice.
  if (answer.size() == 1) {
    const char letter = enc::UpperAscii(answer)[0];
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (HotKeyLetter(choices[i].hotKey) == letter) return static_cast<int>(i);
    }
  }
  const std::string utf8 = enc::ToUtf8Lenient(answer);
  // The underlined letter itself, as a dialog button takes it in the current keyboard layout.
  if (enc::CodePointCount(utf8) == 1) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
      const std::string underlined = UnderlinedLetter(choices[i].caption);
      if (!underlined.empty() && enc::EqualsIgnoreCaseUtf8(utf8, underlined)) return static_cast<int>(i);
    }
  }
  // A terminal without І/і shows Latin I/i instead, so the caption as shown is accepted too.
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const std::string plain = PlainCaption(choices[i].caption);
    if (enc::EqualsIgnoreCaseUtf8(utf8, plain) || enc::EqualsIgnoreCaseUtf8(utf8, enc::ToConsole(plain))) {
      return static_cast<int>(i);
    }
  }
  // Up to three digits only, which keeps std::stoi well away from overflow; the number is the
  // 1-based position ChoiceLine shows, so with three choices "2" gives index 1 while "0" or "4"
  // match nothing.
  if (answer.find_first_not_of("0123456789") == std::string::npos && answer.size() <= 3) {
    const int number = std::stoi(answer);
    if (number >= 1 && number <= static_cast<int>(choices.size())) return number - 1;
  }
  return -1;
}

// Each choice appears as "[X] caption", separated by two spaces; a choice whose hot key is not a
// Latin letter shows its 1-based position instead, e.g. "[3]" for the third.
std::string ChoiceLine(const TMsgBtnInfoArray& choices) {
  std::string line;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) line += "  ";
    const char letter = HotKeyLetter(choices[i].hotKey);
    line += '[';
    line += letter ? std::string(1, letter) : std::to_string(i + 1);
    line += "] ";
    line += PlainCaption(choices[i].caption);
  }
  return line;
}

std::string AnswerName(std::int32_t result, const TMsgBtnInfoArray& buttons) {
  for (const auto& button : buttons) {
    if (button.modalResult == result) return PlainCaption(button.caption);
  }
  // The unattended answer need not belong to any button: for Yes and Retry alone it is mrCancel,
  // which no button carries, so this text is printed.
  return "(без відповіді)";
}

}  // namespace

TMsgDlgButtons Buttons(std::initializer_list<TMsgDlgButtonKind> kinds) {
  TMsgDlgButtons set = 0;
  // Each kind sets the bit of its own value: {Yes, No} gives binary 11, i.e. 3; naming a kind
  // twice changes nothing.
  for (const auto kind : kinds) set |= static_cast<TMsgDlgButtons>(1u << static_cast<unsigned>(kind));
  return set;
}

const TMsgButtonInfo& StandardButton(TMsgDlgButtonKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // An out-of-range value throws EAssertionFailed instead of reading past the table.
  Assert(index < kStandardButtonCount, "Unknown standard button " + std::to_string(index));
  return StandardTable()[index];
}

TMsgBtnInfoArray ButtonsOf(TMsgDlgButtons set) {
  TMsgBtnInfoArray buttons;
  // Rows come out in bit order whatever order the kinds were named in: Buttons({No, Yes}) still
  // yields Yes, then No.
  for (std::size_t bit = 0; bit < kStandardButtonCount; ++bit) {
    if (set & (1u << bit)) buttons.push_back(StandardTable()[bit]);
  }
  return buttons;
}

std::string KindCaption(TMsgDlgKind kind) {
  switch (kind) {
    case TMsgDlgKind::Warning:
      return "Увага";
    case TMsgDlgKind::Error:
      return "Помилка";
    case TMsgDlgKind::Information:
      return "Інформація";
    case TMsgDlgKind::Confirmation:
      return "Підтвердження";
    // Custom leaves the switch and takes the application's title below.
    case TMsgDlgKind::Custom:
      break;
  }
  return ApplicationTitle();
}

void SetApplicationTitle(std::string title) {
  TitleStorage() = std::move(title);
  g_titleSet = true;
}

const std::string& ApplicationTitle() {
  // Until a program names itself, its file name stands in, as a windowed program's title would.
  if (!g_titleSet) {
    std::error_code ec;
    // A link to "/opt/x/run.bin" gives "run"; when the link cannot be read the empty title is
    // stored and the flag is set anyway, so the lookup is never repeated.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    TitleStorage() = ec ? std::string() : exe.stem().string();
    g_titleSet = true;
  }
  return TitleStorage();
}

// Examples: Yes, No, Cancel gives 2; Yes, No gives 1; OK alone gives 0; OK with Help gives -1,
// since OK is then not the only button.
int EscapeButtonIndex(const TMsgBtnInfoArray& buttons) {
  int lastNo = -1;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].modalResult == mrCancel) return static_cast<int>(i);
    if (buttons[i].modalResult == mrNo) lastNo = static_cast<int>(i);
  }
  if (lastNo >= 0) return lastNo;
  if (buttons.size() == 1 && buttons[0].modalResult == mrOk) return 0;
  return -1;
}

std::int32_t UnattendedAnswer(const TMsgBtnInfoArray& buttons) {
  const int index = EscapeButtonIndex(buttons);
  // Without an Escape button the answer is mrCancel, even for a dialog that has no Cancel button.
  return index >= 0 ? buttons[static_cast<std::size_t>(index)].modalResult : mrCancel;
}

std::string NormalizeMessageEnd(const std::string& text) {
  std::size_t end = text.size();
  bool question = false;
  // Walks back over the trailing run, and a '?' anywhere in it wins: "Готово!!" gives "Готово.",
  // "Так?. \r\n" gives "Так?", and an empty text gives ".".
  while (end > 0) {
    const char c = text[end - 1];
    // A text that ends with its line break must not get the full stop on a line of its own.
    if (c != '.' && c != '!' && c != '?' && c != ' ' && c != '\r' && c != '\n' && c != '\t') break;
    if (c == '?') question = true;
    --end;
  }
  return text.substr(0, end) + (question ? "?" : ".");
}

std::uint16_t ShowMessageDlg(const std::string& text, TMsgDlgKind kind, TMsgDlgButtons buttons,
                             const std::string& caption) {
  return ShowMessageDlgEx(text, kind, ButtonsOf(buttons), caption);
}

std::uint16_t ShowMessageDlgEx(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                               const std::string& caption) {
  const std::string resolved = caption.empty() ? KindCaption(kind) : caption;
  // The backend's 32-bit result is narrowed to 16 bits.
  return static_cast<std::uint16_t>(Backend()->ShowMessage(text, kind, buttons, resolved));
}

bool ConfirmOverwrite(const std::string& path) {
  // Only Yes counts as consent; with no terminal the console backend takes No, the Escape button
  // of a Yes/No pair.
  return ShowMessageDlg("Файл " + path + " вже існує.\r\nБажаєте перезаписати?", TMsgDlgKind::Confirmation,
                        Buttons({TMsgDlgButtonKind::Yes, TMsgDlgButtonKind::No})) == mrYes;
}

void ShowMessageMemo(const std::string& caption, const std::string& text) { Backend()->ShowMemo(caption, text); }

void ShowErrorDialog(const std::string& caption, const std::string& message, const std::string& details) {
  Backend()->ShowError(caption, message, details);
}

// Interactive only when standard input is a terminal, so piped or redirected input is never read
// for answers.
TConsoleMessageDlg::TConsoleMessageDlg() : TConsoleMessageDlg(std::cerr, std::cin, ::isatty(STDIN_FILENO) == 1) {}

TConsoleMessageDlg::TConsoleMessageDlg(std::ostream& err, std::istream& in, bool interactive)
    : err_(err), in_(in), interactive_(interactive) {}

std::int32_t TConsoleMessageDlg::ShowMessage(const std::string& text, TMsgDlgKind /*kind*/,
                                             const TMsgBtnInfoArray& buttons, const std::string& caption) {
  WriteBlock(err_, caption + ": " + NormalizeMessageEnd(text));

  // A button whose result is 0 (Help) leaves the dialog open, so it is no answer here.
  TMsgBtnInfoArray choices;
  for (const auto& button : buttons) {
    if (button.modalResult != mrNone) choices.push_back(button);
  }
  // Worked out from the full button list, Help included, as EscapeButtonIndex defines it for a
  // window.
  const std::int32_t unattended = UnattendedAnswer(buttons);
  // A single answerable button is taken without asking, and a dialog with none gives the
  // unattended answer.
  if (choices.size() <= 1) {
    err_.flush();
    return choices.empty() ? unattended : choices.front().modalResult;
  }

  const std::string choiceLine = ConsoleText(ChoiceLine(choices));
  if (!interactive_) {
    // Without a terminal the choices and the answer taken are still printed, so the output records
    // what was decided.
    err_ << choiceLine << '\n' << ConsoleText("→ " + AnswerName(unattended, buttons)) << '\n';
    err_.flush();
    return unattended;
  }

  // Bounded, so that a stream of noise cannot hold the run forever.
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    err_ << choiceLine << " > ";
    err_.flush();
    std::string line;
    if (!std::getline(in_, line)) {
      err_ << '\n';
      break;
    }
    const std::string answer = Trim(line);
    // An empty line stops asking at once and takes the unattended answer, without counting as an
    // unknown reply.
    if (answer.empty()) break;
    const int index = MatchAnswer(answer, choices);
    if (index >= 0) return choices[static_cast<std::size_t>(index)].modalResult;
    err_ << ConsoleText("Відповідь не розпізнано.") << '\n';
  }
  err_ << ConsoleText("→ " + AnswerName(unattended, buttons)) << '\n';
  err_.flush();
  return unattended;
}

void TConsoleMessageDlg::ShowMemo(const std::string& caption, const std::string& text) {
  WriteBlock(err_, caption + ":");
  WriteBlock(err_, text);
  err_.flush();
}

void TConsoleMessageDlg::ShowError(const std::string& caption, const std::string& message, const std::string& details) {
  WriteBlock(err_, caption + ": " + message);
  if (!details.empty()) {
    WriteBlock(err_, "Детальніше:");
    WriteBlock(err_, details);
  }
  err_.flush();
}

std::unique_ptr<IMessageDlgBackend> SetMessageDlgBackend(std::unique_ptr<IMessageDlgBackend> backend) {
  auto previous = std::move(Backend());
  // The returned previous backend may be the console one made on first use; passing null installs
  // a fresh console backend.
  Backend() = backend ? std::move(backend) : std::make_unique<TConsoleMessageDlg>();
  return previous;
}

std::string UnderlinedLetter(const std::string& caption) {
  // Stopping one byte short of the end means a trailing '&' marks nothing; "&&" is stepped over as
  // a literal ampersand.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&')
      return std::string(platform::encoding::Utf8Prefix(std::string_view(caption).substr(i + 1), 1));
    ++i;
  }
  return {};
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace shared
