#pragma once
// The maintenance scripts that every successful patch run ends with. They are built into the
// program, not carried by packages; a package file of the same name is skipped by the parser.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvix {

class IScriptIterator {
 public:
  virtual ~IScriptIterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool HasMore() = 0;
  // Empty when the list is empty.
  virtual std::string CurrentScript() = 0;
  virtual std::string CurrentName() = 0;
};

// The built-in string table: entry 0 holds the count N ("7"); entries 1 to N-1 hold
// "<file name>##<script>".
const std::vector<std::string>& ServiceScriptTable();

class TcServiceScripts {
 public:
  // Builds the list from the built-in table.
  TcServiceScripts();
  // Builds the list from another table of the same form (a count text that is not an integer
  // throws shared::EConvertError).
  explicit TcServiceScripts(const std::vector<std::string>& table);

  bool IsServiceScript(const std::string& name) const;
  std::unique_ptr<IScriptIterator> GetIterator() const;

  int Count() const { return static_cast<int>(scripts_.size()); }
  const std::vector<std::pair<std::string, std::string>>& Scripts() const { return scripts_; }

 private:
  void Build(const std::vector<std::string>& table);
  // (name -> script), names compared without regard to case, each at most once.
  std::vector<std::pair<std::string, std::string>> scripts_;
};

class TcScriptIterator final : public IScriptIterator {
 public:
  explicit TcScriptIterator(const std::vector<std::pair<std::string, std::string>>& scripts) : scripts_(scripts) {}
  void First() override { position_ = 0; }
  void Next() override { ++position_; }
  bool HasMore() override { return position_ < static_cast<int>(scripts_.size()) - 1; }
  std::string CurrentScript() override;
  std::string CurrentName() override;

 private:
  const std::vector<std::pair<std::string, std::string>>& scripts_;
  int position_ = 0;
};

}  // namespace tarvix
