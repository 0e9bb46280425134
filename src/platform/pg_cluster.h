#pragma once
// What the program can learn about a local PostgreSQL cluster from its data directory, and
// how it runs the cluster's own tools as the cluster's OS owner.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
// itself, its data directory option and the options of a private start; empty when the file is
// missing.
std::vector<std::string> ReadPostmasterOpts(const std::string& dataDirectory);

// A start that serves only this program: no TCP, the Unix socket in a folder of the program's own
// whose name begins so (under the temporary root). The name is how a later run knows such options
// in postmaster.opts, and such a server, for what they are.
inline constexpr const char* kPrivateSocketPrefix = "tarvix-private-";
bool IsPrivateSocketFolder(const std::string& folder);
// The server options of such a start, given after the configured ones.
std::vector<std::string> PrivateStartOptions(const std::string& socketFolder);
// Server options without those of a private start.
std::vector<std::string> StripPrivateOptions(std::vector<std::string> args);
// Writes postmaster.opts again without the options of a private start (pg_ctl restart reuses the
// file, as does the program's own next start); the file stays the cluster's account's. False when
// it cannot be written.
bool StripPrivateOptionsFile(const std::string& dataDirectory);

// "Database cluster state" of pg_controldata, e.g. "shut down", "in production"; empty when
// it cannot be read.
std::string ControlState(const std::string& dataDirectory);

// The tablespace links of pg_tblspc: OID -> location as the link points.
std::map<std::string, std::string> TablespaceLinks(const std::string& dataDirectory);

// The mount point that holds path (the deepest existing folder of it decides), "/" at least.
std::string MountPointOf(const std::string& path);

// Every "Key: value" line of pg_controldata; empty when it cannot be read.
std::map<std::string, std::string> ControlData(const std::string& dataDirectory);

// The data directory option (-D) the server was last started with, as written in postmaster.opts
// (pg_ctl writes it there); nothing when the file is missing or has none. A start with this path
// keeps data_directory as it was, whatever path the cluster is named by now.
std::optional<std::string> PostmasterDataOption(const std::string& dataDirectory);

// 0 when this process may use folder as a data directory (PG_VERSION readable), otherwise the
// errno of the first step that fails: EACCES when this account may not look inside, ENOENT when
// the folder or PG_VERSION is missing.
int DataDirectoryError(const std::string& folder);

// path with every symbolic link resolved and made absolute. A path that does not exist yet is
// resolved by its deepest existing folder, the rest appended. Throws platform::fs::Error (path,
// system's reason) when an existing part cannot be resolved (no access, a loop).
std::string RealPath(const std::string& path);

// A cluster's folders as the server names them and as they really are, read once: places are
// compared by their real paths (a data directory named through a link is the same cluster),
// while the server is started with the path it had.
struct ClusterPaths {
  struct Tablespace {
    std::string oid;
    std::string location;      // as the pg_tblspc link points
    std::string realLocation;  // resolved
  };
  std::string dataDirectory;      // as named by the caller (e.g. the registry's PATH)
  std::string realDataDirectory;  // resolved
  // The path to start the server with: postmaster.opts's -D, else the server's data_directory
  // as the caller knows it, else dataDirectory.
  std::string startDirectory;
  std::vector<Tablespace> tablespaces;  // by OID

  // The real roots of the cluster's files: the data directory and every tablespace location.
  std::vector<std::string> RealRoots() const;
  // The root that holds path (compared after resolving it), empty when none does.
  std::string RootHolding(const std::string& path) const;
};
// serverDataDirectory: data_directory as the running server reports it (empty when unknown).
// Throws platform::fs::Error when the data directory or a tablespace location cannot be resolved.
ClusterPaths ResolveClusterPaths(const std::string& dataDirectory, const std::string& serverDataDirectory = {});

// True when path equals folder or lies below it (both already resolved; plain text compare).
bool IsUnderFolder(const std::string& path, const std::string& folder);

// The WAL segment files (names in pg_wal) a cluster stopped cleanly needs to start: the one
// holding the last checkpoint's redo point and each one the checkpoint record reaches into.
// Empty when the control data lacks what is needed (the caller then keeps all WAL).
std::vector<std::string> WalSegmentsNeededToStart(const std::map<std::string, std::string>& controlData);
// Where the WAL of a cluster stopped cleanly ends inside the segment holding its last checkpoint:
// that segment's name and the bytes of it to keep (through the page after the record's first).
// Past them the segment holds only recycled or zeroed pages that no start reads and the server
// writes over. Nothing when unknown, or when the record may reach the segment's end.
std::optional<std::pair<std::string, std::uint64_t>> WalSegmentEnd(
    const std::map<std::string, std::string>& controlData);
// A WAL segment's file name: 24 hexadecimal digits.
bool IsWalSegmentName(const std::string& name);

// value as one value of a libpq connection string: quoted, its quotes and backslashes escaped,
// so that a socket folder holding a space stays one host.
std::string ConnInfoValue(const std::string& value);

// One setting of a connection string or URI as libpq reads it, with the environment variable
// that sets it for a program started with the libpq defaults (empty when none does).
struct ConnSetting {
  std::string keyword;
  std::string envvar;
  std::string value;
};
// The settings a connection string (keyword=value ... or a postgresql:// URI) gives, as libpq
// parses it; throws std::runtime_error with libpq's reason (never the text, which may hold a
// password) when it does not parse.
std::vector<ConnSetting> ParseConnInfo(const std::string& text);

// The system identifier a control file (global/pg_control) begins with; nothing when the text is
// too short to hold one.
std::optional<std::uint64_t> ControlSystemIdentifier(const std::string& controlFile);
// The OIDs of the live rows of a pg_tablespace heap file (global/1213) given as its bytes: rows
// neither aborted at their insert nor deleted. Pages that do not parse are skipped.
std::set<std::uint32_t> TablespaceOidsOfCatalog(const std::string& heapFile);
// Where pg_tablespace lies below a data directory: a mapped catalogue, the same in every major.
inline constexpr const char* kTablespaceCatalogFile = "global/1213";

}  // namespace platform::pg
