#pragma once
// The note a restore leaves in the data directory before it replaces the first file, and
// removes once the cluster is whole again: while it is there nobody should start the server,
// and the program knows the directory as its own unfinished restore that a rerun with the same
// archive completes.

#include <optional>
#include <string>

#include "platform/pg_cluster.h"

namespace shared {

struct TRestoreMarker {
  std::string archive;        // the archive's real path when the restore began
  std::string archiveId;      // size and description digest: the same archive wherever it lies
  std::string dataDirectory;  // real path
  std::string cluster;        // the cluster's name as the archive's description compares it
  std::string major;
  int mode = 0;
  // A relocation's prepared settings file: the server that made it cannot run before the end.
  std::string settings;

  static constexpr const char* kFileName = "tarvix_restore_unfinished";
  static std::string PathFor(const std::string& dataDirectory);
  // Nothing when there is no marker; an unreadable one is read as a marker without values.
  static std::optional<TRestoreMarker> Read(const std::string& dataDirectory);
  // Written whole and flushed, folder included, before anything else changes.
  void Write(const platform::pg::Owner& owner) const;
  // Removed and the folder flushed: the cluster may start again.
  static void Remove(const std::string& dataDirectory);
  // The identity of an archive file: its size and a digest of its description's text.
  static std::string IdOf(std::uint64_t archiveSize, const std::string& descriptionText);
};

}  // namespace shared
