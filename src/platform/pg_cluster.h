#pragma once
// What the program can learn about a local PostgreSQL cluster from its data directory, and
// how it runs the cluster's own tools as the cluster's OS owner.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform::pg {

// postmaster.pid of a running server: the socket folder and port to reach it by.
struct PostmasterInfo {
  long pid = 0;
  std::string dataDirectory;
  int port = 0;
  std::string socketFolder;  // empty when the server listens on no Unix socket
};

// Nothing when the file is missing or unreadable (the server is not running).
std::optional<PostmasterInfo> ReadPostmasterPid(const std::string& dataDirectory);

// True when the folder holds the file PG_VERSION.
bool IsDataDirectory(const std::string& folder);
// The text of PG_VERSION, trimmed ("16"); empty when missing.
std::string MajorVersionOf(const std::string& dataDirectory);

// The OS account owning the data directory.
struct Owner {
  unsigned uid = 0;
  unsigned gid = 0;
  std::string name;
};
Owner OwnerOf(const std::string& path);

// A folder under the temporary root for files the server process or a tool run as the cluster's
// account reads or writes: given to that account when run as root, mode 0700, removed with its
// contents when the object goes. Throws platform::fs::Error when it cannot be made or given.
class ServerFolder {
 public:
  ServerFolder(const Owner& owner, const std::string& prefix);
  ~ServerFolder();
  ServerFolder(const ServerFolder&) = delete;
  ServerFolder& operator=(const ServerFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Gives a file in the folder to the cluster's account as well.
  void GiveAway(const std::string& file) const;

 private:
  std::string path_;
  Owner owner_;
};

// The bin folder of the cluster's major: TVX_PG_BINDIR when set, else
// /usr/lib/postgresql/<major>/bin when it exists, else empty (programs looked up in PATH).
std::string BinFolder(const std::string& major);

// Runs a program as the owner: directly when this process already runs as that account,
// through runuser when it runs as root. LC_ALL=C is set for the child so that the cluster's
// tools answer in words the program can read.
process::Result RunAsOwner(const Owner& owner, const std::string& program, const std::vector<std::string>& args);

// The arguments the server was last started with (postmaster.opts), without the program
// itself and without its data directory option; empty when the file is missing.
std::vector<std::string> ReadPostmasterOpts(const std::string& dataDirectory);

// "Database cluster state" of pg_controldata, e.g. "shut down", "in production"; empty when
// it cannot be read.
std::string ControlState(const std::string& dataDirectory);

// The tablespace links of pg_tblspc: OID -> location as the link points.
std::map<std::string, std::string> TablespaceLinks(const std::string& dataDirectory);

// The mount point that holds path (the deepest existing folder of it decides), "/" at least.
std::string MountPointOf(const std::string& path);

}  // namespace platform::pg
