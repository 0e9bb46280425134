#pragma once
// One description of a local PostgreSQL cluster: its name, data directory, version, host and
// every file a cold copy carries, each tagged with its group. A backup archive carries it as
// text (backup.inf); a restore compares the archive's with the current cluster's.
//
// Line format NAME=DIRECTORY,GROUP. NAME is the file's path relative to DIRECTORY, the root it
// belongs to (the data directory, a tablespace's location, or the folder of a configuration
// file), so that files sharing a base name keep their own line. In memory each line is a
// TFileLine, read once. Groups:
//   0 files of the data directory and of the tablespaces   1 WAL segments (pg_wal)
//   2 global/pg_control   3 temporary files (none)   4 configuration files
// A line whose NAME ends in "/" is a folder that must exist (kept even when empty).

#include <map>
#include <string>
#include <vector>

#include "shared/cAppParams.h"

namespace platform::db {
class Session;
}

namespace shared {

struct TFileLine {
  std::string name;
  std::string directory;
  int group = 0;
  // directory + "/" (when missing) + name.
  std::string FullPath() const;
  bool operator==(const TFileLine&) const = default;
};

// Paths may hold "," and "=" themselves: the group is the number after the last ",", and the
// directory is absolute. For groups 0-2 it is the one of roots (the description's data
// directory and tablespace locations) that the line ends with, the longest when several do; for
// group 4, and for a line no root fits, it starts at the first "=" followed by "/" (a
// configuration file's name holds no "/"), else at the first "=". Directory and group are
// trimmed. A line without "=" or ",", or with an empty directory or a group that is not a
// number, is an EAssertionFailed.
TFileLine ParseFileLine(const std::string& line, const std::vector<std::string>& roots = {});

// Folders whose contents a cold copy leaves out (the folders themselves are kept), and files it
// never carries; relative to the data directory.
const std::vector<std::string>& ExcludedContentFolders();
const std::vector<std::string>& ExcludedFiles();

// A client session of the server, as a stop would cut it off.
struct TServerSession {
  int pid = 0;
  std::string database, user, program, address;
};
// The client sessions of the cluster other than the reading session itself and ownPids (the
// program's own, which it closes and opens again itself). Database errors propagate.
std::vector<TServerSession> ReadSessionsToCut(platform::db::Session& sysSession, const std::vector<int>& ownPids = {});
// One line per session, for the operator: database, user, program, address, pid.
std::vector<std::string> DescribeSessionsToCut(const std::vector<TServerSession>& sessions);

class TcParentDBInformation {
 public:
  virtual ~TcParentDBInformation() = default;

  const std::string& OracleSID() const { return oracleSID_; }
  const std::string& OracleHome() const { return oracleHome_; }  // the data directory
  const std::string& OraVersion() const { return oraVersion_; }
  bool IsOraXE() const { return isOraXE_; }
  const std::string& Localhost() const { return localhost_; }
  const std::vector<TFileLine>& FileRecords() const { return fileRecords_; }
  const std::vector<std::string>& FileNames() const { return fileNames_; }
  // Tablespace OID -> location, as the pg_tblspc links point.
  const std::map<std::string, std::string>& Tablespaces() const { return tablespaces_; }
  ILogMessageManager& Log() const { return *log_; }

  // Symbolic links below the roots other than the tablespace links of pg_tblspc (a WAL folder
  // moved elsewhere, a certificate linked in), as full paths: a copy of files cannot carry them.
  const std::vector<std::string>& ForeignLinks() const { return foreignLinks_; }

  // The roots of groups 0-2: the data directory and the tablespace locations.
  std::vector<std::string> DataRoots() const;

  // config_file, hba_file, postgresql.auto.conf.
  virtual std::string GetInitFileName() const;
  virtual std::string GetPasswordFileName() const;
  virtual std::string GetSpFileName() const;
  const std::string& GetIdentFileName() const { return identFile_; }

 protected:
  explicit TcParentDBInformation(ILogMessageManager& log) : log_(&log) {}
  void AddLine(const std::string& name, const std::string& directory, int group);
  // Lists the data directory and the tablespaces on disk into groups 0-2 (sorted by name).
  void ListClusterFiles();
  // Appends the configuration files (group 4): init, password (and ident), server parameters.
  void AddParameterFiles();

  // A WAL segment (or its archive status) in pg_wal that walKept_ leaves out.
  bool IsLeftOutWal(const std::string& relative) const;

  ILogMessageManager* log_;
  std::string oracleSID_, oracleHome_, oraVersion_, localhost_;
  bool isOraXE_ = true;
  std::vector<TFileLine> fileRecords_;
  std::vector<std::string> fileNames_, foreignLinks_;
  std::map<std::string, std::string> tablespaces_;
  std::string initFile_, passwordFile_, identFile_, spFile_;
  std::vector<std::string> walKept_;  // empty: every WAL segment is listed
};

// Read from the running cluster through a superuser session (connected on entry; left
// disconnected), and its files listed on disk.
class TcLiveDBInformation : public TcParentDBInformation {
 public:
  TcLiveDBInformation(ILogMessageManager& log, platform::db::Session& sysSession);
  // Lists the files again (after the server stopped, when the list is final). walSegments: the
  // only WAL segments to list (with their archive status), empty = all of them.
  void RelistFiles(const std::vector<std::string>& walSegments = {});
};

// Built from an archive's description: its lines read against its own roots, nothing added.
class TcStaticDBInformation : public TcParentDBInformation {
 public:
  TcStaticDBInformation(ILogMessageManager& log, const std::vector<std::string>& lines, bool isOraXE,
                        const std::string& localhost, const std::string& oraVersion, const std::string& oracleHome,
                        const std::string& oracleSID, std::map<std::string, std::string> tablespaces = {});
};

// A cluster described from its data directory alone, for when its server cannot be reached:
// name = last path component, version = PG_VERSION, configuration files from postmaster.opts
// (config_file=) or the data directory.
class TcOnDiskDBInformation : public TcParentDBInformation {
 public:
  TcOnDiskDBInformation(ILogMessageManager& log, const std::string& dataDirectory);
};

}  // namespace shared
