#pragma once
// The database snapshots on the served database's server, from the console: "-snapshots"
// lists them (and a database left closed by an interrupted run), "-snapshot-restore NAME"
// puts one back in place of its database, "-snapshot-drop NAME" drops a snapshot or a failed
// copy, "-snapshot-release DATABASE" opens a database an interrupted run left closed, as it is.
// They log on as the patch's schema user to a maintenance database of the server libpq's
// environment names (PGHOST, PGPORT, PGSERVICE).
//
// Exit codes: 0 done, 1 it ran and failed, 2 refused before anything changed.

#include <string>

#include "shared/cCMDCommands.h"

namespace platform::db {
class Session;
}

namespace tarvix {

// When the database the session tried to reach was left closed by an interrupted snapshot
// run: what happened and the commands that put it right; else empty. Logs on to a maintenance
// database with the session's own logon values. Never throws.
std::string InterruptedSnapshotHint(const platform::db::Session& session);

class TCMDSnapshotList : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "snapshots"; }
  static std::string GetDescription() { return "перелік знімків бази даних на сервері "; }
  static void PrintHelp();
  void Execute() override;
};

class TCMDSnapshotRestore : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "snapshot-restore"; }
  static std::string GetDescription() { return "повернення бази даних до знімка "; }
  static void PrintHelp();
  void Execute() override;
};

class TCMDSnapshotDrop : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "snapshot-drop"; }
  static std::string GetDescription() { return "видалення знімка бази даних "; }
  static void PrintHelp();
  void Execute() override;
};

class TCMDSnapshotRelease : public shared::TCustomCMDCommand {
 public:
  static std::string GetName() { return "snapshot-release"; }
  static std::string GetDescription() { return "відкриття бази даних, закритої перерваним запуском "; }
  static void PrintHelp();
  void Execute() override;
};

}  // namespace tarvix
