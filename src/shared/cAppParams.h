#pragma once
// What backup, restore and the patch run report through: message boxes, log lines and
// questions, and where the server component is registered.

#include <string>

namespace shared {

class ILogMessageManager {
 public:
  virtual ~ILogMessageManager() = default;
  // Error box "Операцію перервано. \r\n" + text, then the text as a log line.
  virtual void ShowError(const std::string& text) = 0;
  // Answers the index of the new line.
  virtual int AddLogLine(const std::string& text) = 0;
  // Yes/No question; answers the modal result (6 Yes, 7 No).
  virtual int AskQuestion(const std::string& text) = 0;
};

class IApplicationParams : public ILogMessageManager {
 public:
  // The server component's key, below HKEY_LOCAL_MACHINE, in the registry stand-in.
  virtual std::string GetServerRegistryKey() = 0;
};

}  // namespace shared
