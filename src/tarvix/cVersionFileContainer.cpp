/*
 * Collects one version directory's archive entries into groups keyed by the upper-cased directory
 * that holds them, and keeps a separate order list sorted by priority and then by registration
 * sequence. AddFile fills both. The one iterator the container owns walks the order list by key,
 * and each time it hands out a group it sorts that group's files by name in place. GroupOrder
 * reports the same order without sorting anything.
 */
#include "tarvix/cVersionFileContainer.h"

#include <algorithm>
#include <cstdio>

#include "shared/uAssert.h"
#include "tarvix/cParseArchiv.h"

namespace tarvix {

using shared::Assert;

class TcIPriorIterator final : public IPriorIterator {
 public:
  explicit TcIPriorIterator(TcVersionFileContainer& owner) : owner_(owner) {}

  std::string First(std::string& groupName, const TFileList*& files) override {
    // First on a container that got no files fails the assertion instead of returning an empty
    // walk.
    Assert(!owner_.order_.empty(), "TcIPriorIterator.First: the version directory has no groups");
    const auto& entry = owner_.order_.front();
    Give(entry, groupName, files);
    return entry.key;
  }

  bool Next(const std::string& key, std::string& groupName, const TFileList*& files, std::string& nextKey) override {
    const auto& order = owner_.order_;
    // The position is found by searching for the key each time, which works because the sequence
    // suffix keeps keys unique among equal priorities.
    auto it = std::find_if(order.begin(), order.end(), [&](const auto& e) { return e.key == key; });
    Assert(it != order.end(), "TcIPriorIterator.Next: unknown priority key \"" + key + "\"");
    if (++it == order.end()) return false;
    nextKey = it->key;
    Give(*it, groupName, files);
    return true;
  }

 private:
  void Give(const TcVersionFileContainer::OrderEntry& entry, std::string& groupName, const TFileList*& files) {
    Assert(entry.group < owner_.groups_.size(), "TcIPriorIterator: group position out of range");
    groupName = owner_.groups_[entry.group].key;
    files = &owner_.SortedFiles(entry.group);
  }

  TcVersionFileContainer& owner_;  // the container owns this iterator
};

TcVersionFileContainer::TcVersionFileContainer(IPriorityChecker* checker) : checker_(checker) {}
TcVersionFileContainer::~TcVersionFileContainer() = default;

void TcVersionFileContainer::AddFile(const std::string& rest, int entryIndex) {
  Assert(!rest.empty(), "TcVersionFileContainer.AddFile: empty file path");
  const auto slash = rest.rfind('\\');
  // rfind splits at the last backslash: "SUB\003_X.SQL" gives group "SUB" and file "003_X.SQL",
  // "A\B\C.SQL" gives group "A\B", and "001_Y.SQL" goes to a group named after the version
  // directory itself.
  const std::string groupDir = slash == std::string::npos ? name_ : rest.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? rest : rest.substr(slash + 1);
  Assert(!groupDir.empty(), "TcVersionFileContainer.AddFile: empty group directory in \"" + rest + "\"");
  Assert(!fileName.empty(), "TcVersionFileContainer.AddFile: empty file name in \"" + rest + "\"");

  const std::string key = UpperText(groupDir);
  auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) { return g.key == key; });
  if (group == groups_.end()) {
    // The priority is asked once per group, with the directory text as given, when the group is
    // first seen.
    const int priority = checker_ ? checker_->GetPriority(groupDir) : 0;
    groups_.push_back(Group{key, {}});
    const std::size_t position = groups_.size() - 1;

    // Groups of an equal priority all run, one after the other in registration order,
    // rather than the later ones being dropped unseen.
    int sequence = 0;
    // Example: priority 10 already holds sequences 0 and 1, so the new group gets sequence 2 and
    // the key "0000010.0002"; the first group of a priority gets a plain "0000010".
    for (const auto& e : order_)
      if (e.priority == priority) sequence = std::max(sequence, e.sequence + 1);
    char padded[32];
    std::snprintf(padded, sizeof padded, "%07d", priority);
    std::string orderKey = padded;
    if (sequence > 0) {
      std::snprintf(padded, sizeof padded, ".%04d", sequence);
      orderKey += padded;
    }
    OrderEntry entry{orderKey, priority, sequence, position};
    // upper_bound places the entry after any entry that ranks equal, which keeps order_ sorted.
    auto at = std::upper_bound(order_.begin(), order_.end(), entry, [](const OrderEntry& a, const OrderEntry& b) {
      return a.priority != b.priority ? a.priority < b.priority : a.sequence < b.sequence;
    });
    order_.insert(at, entry);
    // push_back may have reallocated groups_, so the group iterator is rebuilt from the saved
    // position.
    group = groups_.begin() + static_cast<std::ptrdiff_t>(position);
  }

  const std::string upperName = UpperText(fileName);
  // Names are compared upper-cased, so "a.sql" and "A.SQL" in one group fail the assertion.
  for (const auto& [name, index] : group->files) {
    (void)index;
    // The operator is told which file: the names differ only in letter case.
    Assert(name != upperName, "у патчі є два файли з однаковою назвою!\r\n\"" + name_ + "\\" + rest +
                                  "\"\r\n");
  }
  group->files.emplace_back(upperName, entryIndex);
}

const TFileList& TcVersionFileContainer::SortedFiles(std::size_t group) {
  auto& files = groups_[group].files;
  // The sort runs on every hand-out and works in place; stable_sort keeps registration order among
  // equal names.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

IPriorIterator& TcVersionFileContainer::GetIterator() {
  // It is created on first use and reused, so every caller shares one iterator, and that iterator
  // refers back to this container.
  if (!iterator_) iterator_ = std::make_unique<TcIPriorIterator>(*this);
  return *iterator_;
}

std::vector<std::pair<std::string, int>> TcVersionFileContainer::GroupOrder() const {
  std::vector<std::pair<std::string, int>> result;
  for (const auto& e : order_) result.emplace_back(groups_[e.group].key, e.priority);
  return result;
}

}  // namespace tarvix
