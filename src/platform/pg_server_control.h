#pragma once
// Stopping, starting and asking after a local cluster's server: with the commands an
// administrator configured, or with the cluster's own pg_ctl run as its owner.

#include <memory>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/pg_cluster.h"

namespace platform::pg {

// Configured command lines (split at blanks, double quotes group words; never a shell); an
// empty one means pg_ctl.
struct ServerCommands {
  std::string status, stop, start;
};

// A configured command line as program and arguments.
std::vector<std::string> SplitCommand(const std::string& line);

enum class ServerStatus { Running, Stopped, NoCluster, Unknown };

class ServerControl {
 public:
  ServerControl(std::string dataDirectory, ServerCommands commands);

  ServerStatus Status() const;
  // Stops the running server (fast, waiting); true when it is stopped afterwards. Remembers
  // the options and the data directory's name the server ran with, for the next Start.
  bool Stop();
  // Starts a stopped server with what Stop remembered; true when it runs afterwards. pg_ctl
  // writes its log into a new folder of this process's own that the cluster's account owns (no
  // name another user could have taken first); it stays, as the server goes on writing to it.
  // Throws platform::fs::Error when that folder cannot be made or given.
  bool Start();
  // Starts a stopped server with what Stop remembered, serving only this program: no TCP, the
  // socket in socketFolder. Then postmaster.opts is written back without those options, so that
  // pg_ctl restart and the next run start the cluster as configured. Never with configured
  // commands (false, nothing started): the service manager would not know the server.
  bool StartPrivate(const std::string& socketFolder);
  // A status, stop or start command is configured.
  bool CommandsConfigured() const;
  // The log of the last start (empty before one, or when a configured command started it).
  const std::string& StartLog() const { return startLog_; }

 private:
  std::string pgCtl() const;
  bool StartWithPgCtl(const std::vector<std::string>& extraOptions);

  std::string dataDirectory_;
  ServerCommands commands_;
  std::vector<std::string> startOptions_;
  std::string startDirectory_;
  std::string startLog_;
};

// The socket folder of a private start: made 0700 for the cluster's account under the temporary
// root and locked while this object lives, so that a later run tells a server that a live run
// keeps private from one that a killed run left so. Removed when the object goes.
class PrivateSocketFolder {
 public:
  // Throws platform::fs::Error when the folder cannot be made, given or locked.
  explicit PrivateSocketFolder(const Owner& owner);
  ~PrivateSocketFolder();
  PrivateSocketFolder(const PrivateSocketFolder&) = delete;
  PrivateSocketFolder& operator=(const PrivateSocketFolder&) = delete;

  const std::string& Path() const { return path_; }
  // No run holds this private start's folder (its run ended), or the folder is gone.
  static bool Abandoned(const std::string& folder);

 private:
  std::string path_;
  std::unique_ptr<fs::FolderLock> lock_;
};

// The socket folder of the running server when it is a private start's; empty otherwise.
std::string PrivateSocketOf(const std::string& dataDirectory);

}  // namespace platform::pg
