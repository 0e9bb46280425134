#pragma once
// The served application's schema (dict_setting, the report-module tables and pck_report) as
// the SQL files under sql/served, installed into a test role's database the way the demo
// installs it: psql as the cluster superuser over the socket, SET ROLE first, so that every
// object belongs to the application role.

#include <string>

#include "support/pg_test_env.h"

namespace testsupport {

// The source tree's root folder, found from this file's location.
std::string SourceFolder();
// SourceFolder() + "/sql".
std::string SqlFolder();

// The report module's state: before its 2.0.9.0 update, or after it (what the patch
// program's report import expects).
enum class ServedState { Current, BeforeRm2090 };

// The report-module update script that the report-module patch program carries.
std::string Rm2090ScriptPath();

// Applies every *.sql file of SqlFolder()/served, in file-name order, in one psql session
// with ON_ERROR_STOP; for ServedState::Current then the report-module update script.
// Throws std::runtime_error holding the output when a file fails.
void InstallServedSchema(const PgCluster& cluster, const PgRole& role, ServedState state = ServedState::Current);

}  // namespace testsupport
