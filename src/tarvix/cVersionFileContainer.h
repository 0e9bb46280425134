#pragma once
// The update files of one version directory, grouped by the directory that holds them;
// the iterator hands the groups out in priority order, each with its files sorted by name.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvix {

class IPriorityChecker;

// (upper-cased file name -> archive entry index)
using TFileList = std::vector<std::pair<std::string, int>>;

class IPriorIterator {
 public:
  virtual ~IPriorIterator() = default;
  // Priority key of the first group; groupName and files receive that group. The file list
  // is the container's own (sorted in place), valid as long as the container.
  virtual std::string First(std::string& groupName, const TFileList*& files) = 0;
  // Moves past the group with key; false (outputs untouched) when key belongs to the last group.
  virtual bool Next(const std::string& key, std::string& groupName, const TFileList*& files, std::string& nextKey) = 0;
};

class TcVersionFileContainer {
 public:
  // checker is not owned and may be null (every group then has priority 0).
  explicit TcVersionFileContainer(IPriorityChecker* checker);
  ~TcVersionFileContainer();

  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Name() const { return name_; }

  // rest: the entry's upper-cased path below the version directory (SUB\003_X.SQL, 001_Y.SQL).
  void AddFile(const std::string& rest, int entryIndex);
  IPriorIterator& GetIterator();

  // Groups in the order they will run: (group key, priority).
  std::vector<std::pair<std::string, int>> GroupOrder() const;

 private:
  friend class TcIPriorIterator;
  struct Group {
    std::string key;
    TFileList files;
  };
  struct OrderEntry {
    std::string key;  // priority padded to seven digits; later groups of an equal priority get a suffix
    int priority;
    int sequence;  // registration order among groups of equal priority
    std::size_t group;
  };
  const TFileList& SortedFiles(std::size_t group);

  std::string name_;
  IPriorityChecker* checker_;
  std::vector<Group> groups_;
  std::vector<OrderEntry> order_;  // kept sorted by (priority, sequence)
  std::unique_ptr<IPriorIterator> iterator_;
};

}  // namespace tarvix
