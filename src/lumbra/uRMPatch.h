#pragma once
// What the report-module patch program does apart from its window: the logon target and
// identity, the version check with its refusal messages, the embedded update script and the
// error lines of its run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/libDialogs.h"

namespace platform::db {
class Script;
class Session;
}

namespace lumbra {

// The application's schema owner; the patch always logs on as this role.
inline constexpr const char* kLogonUser = "lndr";
// Stands in for the password in the session once the logon is done.
inline constexpr const char* kPasswordPlaceholder = "*";
// The setting that holds the logon password.
inline constexpr const char* kPasswordVariable = "LUMBRA_PASSWORD";

// The three edits of the window, as typed.
struct TConnectTarget {
  std::string host;
  std::string port;
  std::string service;
};

// host + ":" + port + "/" + service when host or port is given (an empty part stays empty),
// otherwise the service alone (a service of the client's configuration).
std::string ConnectText(const TConnectTarget& target);

// The libpq connection string of the target, each value quoted so that no operator text can
// be read as another keyword: host, port (each only when given) and dbname = service; with
// neither host nor port, service = the service (a connection service of libpq's service file).
std::string ConnectionString(const TConnectTarget& target);
// value in single quotes, backslash and quote escaped by a backslash.
std::string QuoteConnValue(std::string_view value);

// LUMBRA_PASSWORD when set; otherwise empty, so that libpq's own sources apply (PGPASSWORD,
// the password file). The caller never shows, logs or keeps it beyond the logon.
std::string LogonPassword();

// What the window's fields start with: libpq's own defaults. With PGSERVICE set and none of
// PGHOST, PGPORT, PGDATABASE, that connection service alone; otherwise PGHOST (empty: the local
// server's socket), PGPORT or 5432, and PGDATABASE (empty: libpq takes the user's name).
TConnectTarget DefaultTarget();
inline constexpr const char* kDefaultPort = "5432";

// One server-side block: the report module must be installed and below 2.0.9.0, the
// application at 1.0.9.3 or 1.0.9.5. A refusal raises one of the SQLSTATEs below.
const std::string& VersionCheckBlock();
inline constexpr const char* kStateWrongAppVersion = "RM001";  // application version null or other
inline constexpr const char* kStateNoAppVersion = "RM002";     // no PROGRAM_VERSION_LNDR row
inline constexpr const char* kStateRmInstalled = "RM003";      // PROGRAM_VERSION_RM null or 2.0.9.0
inline constexpr const char* kStateNoRmVersion = "RM004";      // no PROGRAM_VERSION_RM row
inline constexpr const char* kStateRmNewer = "RM005";          // PROGRAM_VERSION_RM above 2.0.9.0
inline constexpr const char* kStateRmUnknown = "RM006";        // PROGRAM_VERSION_RM not dotted numbers

struct TVersionRefusal {
  shared::TMsgDlgKind kind;
  std::string text;
};
// The message of a refusal SQLSTATE of VersionCheckBlock(), rmVersion being the installed
// report module's version; nothing for any other state.
std::optional<TVersionRefusal> VersionRefusal(const std::string& sqlState, const std::string& rmVersion = {});

// The report module's recorded version as stored (empty for a null or no row); for the
// refusal's text. Leaves no transaction open.
std::string InstalledRmVersion(platform::db::Session& session);

// The update script to 2.0.9.0, embedded at build time.
std::string_view UpdRM2090Script();

// Makes the script add to lines, after each failing statement that it carries on after, the
// error lines of that statement: its "Error at line" line with the DETAIL, HINT and CONTEXT
// lines (db_script.h); nothing else of the listing. Replaces the script's error handler. lines
// must outlive the script's runs; the caller empties it before a run.
void CollectErrorLines(platform::db::Script& script, std::vector<std::string>& lines);

}  // namespace lumbra
