#pragma once
// The message dialog used for every message box of every program: the standard button table,
// the Escape-button rule, the normalised message ending, and a replaceable backend. Without a
// window system the console backend answers (messages to stderr, questions from a terminal,
// otherwise the dialog's Escape answer), so a console run never waits on an invisible window.

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace shared {

enum class TMsgDlgKind : std::uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Modal results.
enum : std::int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

enum class TMsgDlgButtonKind : std::uint8_t {
  Yes = 0,
  No = 1,
  OK = 2,
  Cancel = 3,
  Abort = 4,
  Retry = 5,
  Ignore = 6,
  All = 7,
  NoToAll = 8,
  YesToAll = 9,
  Details = 10,
  Close = 11,
  Help = 12
};

// Bit n selects the member with value n; bits 13 to 15 are ignored.
using TMsgDlgButtons = std::uint16_t;
TMsgDlgButtons Buttons(std::initializer_list<TMsgDlgButtonKind> kinds);

struct TMsgButtonInfo {
  std::uint8_t kind = 0;         // reserved, always 0
  std::string caption;           // '&' before the underlined letter
  std::uint16_t hotKey = 0;      // virtual-key code (Latin upper-case letter codes)
  std::int32_t modalResult = 0;  // returned when the button is pressed
};
using TMsgBtnInfoArray = std::vector<TMsgButtonInfo>;

// The fixed row of a standard button.
const TMsgButtonInfo& StandardButton(TMsgDlgButtonKind kind);
// The rows of the set's members in increasing bit order.
TMsgBtnInfoArray ButtonsOf(TMsgDlgButtons set);

// "Увага", "Помилка", "Інформація", "Підтвердження"; the application's title for Custom.
std::string KindCaption(TMsgDlgKind kind);
void SetApplicationTitle(std::string title);
const std::string& ApplicationTitle();

// Index of the button that Escape presses, or -1: the first Cancel; else the last No; else
// an OK that is the first and only button.
int EscapeButtonIndex(const TMsgBtnInfoArray& buttons);
// The answer a dialog gives when nobody can answer it: the Escape button's result, otherwise
// Cancel (the close box).
std::int32_t UnattendedAnswer(const TMsgBtnInfoArray& buttons);

// The character after the single '&' of a caption (one UTF-8 character), empty when it marks none.
std::string UnderlinedLetter(const std::string& caption);

// Trailing run of '.', '!', '?', blanks and line breaks replaced by "?" when it held a '?', else by ".".
std::string NormalizeMessageEnd(const std::string& text);

// Shows the dialog through the current backend. An empty caption takes the kind's caption.
std::uint16_t ShowMessageDlg(const std::string& text, TMsgDlgKind kind, TMsgDlgButtons buttons,
                             const std::string& caption = {});
std::uint16_t ShowMessageDlgEx(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                               const std::string& caption = {});

// The one question before a file is replaced, worded and answered alike in every window:
// "Файл PATH вже існує. Бажаєте перезаписати?" with Yes and No; true for Yes.
bool ConfirmOverwrite(const std::string& path);

// True when windows can be shown: DISPLAY or WAYLAND_DISPLAY is set, or a Qt platform was
// chosen explicitly (QT_QPA_PLATFORM, e.g. offscreen for tests and screenshots). Needs no Qt,
// so a program can ask before it loads its windows.
bool HasDisplay();

// The long-text windows that share the backend: the message memo and the error dialog.
void ShowMessageMemo(const std::string& caption, const std::string& text);
void ShowErrorDialog(const std::string& caption, const std::string& message, const std::string& details);

class IMessageDlgBackend {
 public:
  virtual ~IMessageDlgBackend() = default;
  // caption is already resolved (never empty unless the application title is); text is the
  // caller's text, not yet normalised.
  virtual std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                                   const std::string& caption) = 0;
  virtual void ShowMemo(const std::string& caption, const std::string& text) = 0;
  virtual void ShowError(const std::string& caption, const std::string& message, const std::string& details) = 0;
};

// Messages go to err; a question with more than one button is asked on err and answered from
// in when interactive (a terminal), by the button's hot-key letter, its underlined letter, its
// caption without '&', or its number; an empty line, end of input or three unknown answers take
// UnattendedAnswer. A button with result 0 (Help) is not offered: it never closes the dialog.
// Texts are converted for the console (platform::encoding::ToConsole).
class TConsoleMessageDlg final : public IMessageDlgBackend {
 public:
  // Defaults: std::cerr, std::cin, interactive when stdin is a terminal.
  TConsoleMessageDlg();
  TConsoleMessageDlg(std::ostream& err, std::istream& in, bool interactive);

  std::int32_t ShowMessage(const std::string& text, TMsgDlgKind kind, const TMsgBtnInfoArray& buttons,
                           const std::string& caption) override;
  void ShowMemo(const std::string& caption, const std::string& text) override;
  void ShowError(const std::string& caption, const std::string& message, const std::string& details) override;

 private:
  std::ostream& err_;
  std::istream& in_;
  bool interactive_;
};

// Replaces the backend and returns the previous one; null restores the console backend.
std::unique_ptr<IMessageDlgBackend> SetMessageDlgBackend(std::unique_ptr<IMessageDlgBackend> backend);

}  // namespace shared
