#pragma once
// Stopping, starting and asking after a local cluster's server: with the commands an
// administrator configured, or with the cluster's own pg_ctl run as its owner.

#include <string>
#include <vector>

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
  // The log of the last start (empty before one, or when a configured command started it).
  const std::string& StartLog() const { return startLog_; }

 private:
  std::string pgCtl() const;

  std::string dataDirectory_;
  ServerCommands commands_;
  std::vector<std::string> startOptions_;
  std::string startDirectory_;
  std::string startLog_;
};

}  // namespace platform::pg
