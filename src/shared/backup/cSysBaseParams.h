#pragma once
// The schema pck_sys_base_params that backup and restore install in the local cluster's
// "postgres" database: what only a superuser session can learn or do on the server.
//   get_oracle_home()              the data directory as the server sees it
//   create_pfile(path)             writes the settings that come from configuration files,
//                                  one "name = 'value'" line each, to path on the server
//   create_spfile(pfile, spfile)   writes such a text as postgresql.auto.conf contents

#include <string>

namespace platform::db {
class Session;
}

namespace shared {

// The installation script: statements for platform::db::Script.
const std::string& SysBaseParamsScript();
// Answers a row when the schema with its last routine exists (name compared in lower case).
const std::string& SysBaseParamsPresenceQuery();

// True when the schema is present on session (superuser, database postgres).
bool IsSysBaseParamsInstalled(platform::db::Session& session);
// Runs the script when the schema is missing; true when it is present afterwards. Database
// errors propagate.
bool InstallSysBaseParams(platform::db::Session& session);

// The marker that stands for the data directory in a portable parameter text.
inline constexpr const char* kOracleHomeMarker = "%ORACLE_HOME%";
// text with every occurrence of dataDirectory replaced by the marker.
std::string PortableParameterText(const std::string& text, const std::string& dataDirectory);

}  // namespace shared
