/*
 * Turns the window's three fields into a libpq connection string, reads the logon password and the
 * fields' defaults from the environment, and supplies the server-side version check with the
 * messages for its refusal states. A caller runs VersionCheckBlock(). For RM005 or RM006 it rolls
 * back, fetches the version with InstalledRmVersion, and passes it to VersionRefusal.
 * CollectErrorLines must be installed on the script before it runs, since it only adds to the
 * caller's vector from inside the error handler.
 */
#include "lumbra/uRMPatch.h"

#include <cstdlib>

#include "platform/db_script.h"
#include "platform/db_session.h"

namespace lumbra {

// Example: {"db1", "", "sales"} gives "db1:/sales"; only host and port both empty leave the
// service alone.
std::string ConnectText(const TConnectTarget& target) {
  if (target.host.empty() && target.port.empty()) return target.service;
  return target.host + ":" + target.port + "/" + target.service;
}

// Example: O'Neil becomes 'O\'Neil', so a quote or space inside a field cannot end the value.
std::string QuoteConnValue(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

std::string ConnectionString(const TConnectTarget& target) {
  if (target.host.empty() && target.port.empty()) return "service=" + QuoteConnValue(target.service);
  std::string text;
  const auto add = [&text](const char* keyword, const std::string& value) {
    // A field left empty is omitted, so libpq falls back to its environment or built-in default
    // for that keyword.
    if (value.empty()) return;  // libpq's default
    if (!text.empty()) text += ' ';
    text += keyword;
    text += '=';
    text += QuoteConnValue(value);
  };
  // Example: {"db1", "5433", "sales"} gives host='db1' port='5433' dbname='sales'.
  add("host", target.host);
  add("port", target.port);
  add("dbname", target.service);
  return text;
}

std::string LogonPassword() {
  const char* password = std::getenv(kPasswordVariable);
  // An unset variable and an empty one both yield "", leaving libpq to find the password itself.
  return password != nullptr ? password : "";
}

TConnectTarget DefaultTarget() {
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string host = env("PGHOST");
  const std::string port = env("PGPORT");
  const std::string database = env("PGDATABASE");
  const std::string service = env("PGSERVICE");
  // Example: PGSERVICE=main with PGHOST=db1 gives {"db1", "5432", PGDATABASE}; the service is
  // dropped once any other variable is set.
  if (!service.empty() && host.empty() && port.empty() && database.empty()) return {"", "", service};
  return {host, port.empty() ? kDefaultPort : port, database};
}

// The block raises on the first failed check: report-module row, installed, well-formed, newer,
// then application row and application version. So a database failing several checks reports only
// the first.
const std::string& VersionCheckBlock() {
  // An empty text counts as null: older installations wrote these settings under Oracle, where the two are one.
  static const std::string block = R"sql(DO $check$
DECLARE
  rm_version  dict_setting.setting_value%TYPE;
  app_version dict_setting.setting_value%TYPE;
BEGIN
  SELECT setting_value INTO rm_version FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_RM';
  IF NOT FOUND THEN
    RAISE EXCEPTION 'PROGRAM_VERSION_RM is not set' USING ERRCODE = 'RM004';
  END IF;
  IF coalesce(rm_version, '') IN ('', '2.0.9.0') THEN
    RAISE EXCEPTION 'Report Manager 2.0.9.0 is installed already' USING ERRCODE = 'RM003';
  END IF;
  -- Only a module below 2.0.9.0 is updated: the script would take a newer one apart.
  IF rm_version !~ '^[0-9]{1,9}(\.[0-9]{1,9})*$' THEN
    RAISE EXCEPTION 'Report Manager version % is not a version', rm_version USING ERRCODE = 'RM006';
  END IF;
  IF string_to_array(rm_version, '.')::integer[] >= ARRAY[2, 0, 9, 0] THEN
    RAISE EXCEPTION 'Report Manager % is newer than 2.0.9.0', rm_version USING ERRCODE = 'RM005';
  END IF;

  SELECT setting_value INTO app_version FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_LNDR';
  IF NOT FOUND THEN
    RAISE EXCEPTION 'PROGRAM_VERSION_LNDR is not set' USING ERRCODE = 'RM002';
  END IF;
  IF coalesce(app_version, '') NOT IN ('1.0.9.3', '1.0.9.5') THEN
    RAISE EXCEPTION 'application version % cannot take the patch', coalesce(app_version, 'null')
      USING ERRCODE = 'RM001';
  END IF;
END
$check$)sql";
  return block;
}

// States are matched one by one; any other state, including a non-refusal error, gives nullopt,
// and the caller then shows its generic check failure.
std::optional<TVersionRefusal> VersionRefusal(const std::string& sqlState, const std::string& rmVersion) {
  using shared::TMsgDlgKind;
  if (sqlState == kStateWrongAppVersion) {
    return TVersionRefusal{
        TMsgDlgKind::Error,
        "Помилка! Невірна версія бази програми!\r\nПовинна бути версія 1.0.9.3 або 1.0.9.5.\r\nПатч не встановлено."};
  }
  if (sqlState == kStateNoAppVersion) {
    return TVersionRefusal{TMsgDlgKind::Error, "Помилка! Не визначена версія бази програми!\r\nПатч не встановлено."};
  }
  if (sqlState == kStateRmInstalled) {
    return TVersionRefusal{TMsgDlgKind::Information, "Report Manager версії 2.0.9.0 вже встановлено!"};
  }
  if (sqlState == kStateRmNewer) {
    return TVersionRefusal{TMsgDlgKind::Error, "Помилка! Встановлено Report Manager версії " + rmVersion +
                                                   ", новішої за 2.0.9.0: цей патч оновлює лише старіші версії.\r\n"
                                                   "Патч не встановлено."};
  }
  if (sqlState == kStateRmUnknown) {
    return TVersionRefusal{TMsgDlgKind::Error, "Помилка! Невідома версія Report Manager «" + rmVersion +
                                                   "».\r\nПатч не встановлено."};
  }
  if (sqlState == kStateNoRmVersion) {
    return TVersionRefusal{TMsgDlgKind::Error, "Помилка! Не визначена версія Report Manager!\r\nПатч не встановлено."};
  }
  return std::nullopt;
}

std::string InstalledRmVersion(platform::db::Session& session) {
  platform::db::Query query(session,
                            "SELECT setting_value FROM dict_setting WHERE setting_id = 'PROGRAM_VERSION_RM'");
  query.Execute();
  // The first column of the first row; no row and a null value both give an empty string.
  std::string version = query.RowCount() > 0 ? query.Field(0, 0).AsString() : std::string();
  // Ends the transaction the query opened, so the session is idle again before the refusal is
  // shown.
  session.Rollback();
  return version;
}

void CollectErrorLines(platform::db::Script& script, std::vector<std::string>& lines) {
  // Captures lines by reference, so the vector must outlive every run of the script.
  script.SetOnError([&lines](platform::db::Script& failed) {
    if (failed.Outcomes().empty()) return;
    const platform::db::ScriptOutcome& outcome = failed.Outcomes().back();
    // The failure's own head; its lines run to the end of the listing but for the closing
    // empty line.
    const std::string head = "Error at line " + std::to_string(outcome.line) + ": " +
                             (outcome.sqlState.empty() ? "" : outcome.sqlState + ": ");
    const std::vector<std::string>& output = failed.Output();
    std::size_t end = output.size();
    // Drops the listing's closing empty line so it is not copied.
    if (end > 0 && output[end - 1].empty()) --end;
    std::size_t start = end;
    while (start > 0 && output[start - 1].rfind(head, 0) != 0) --start;
    // No line begins with the head, so only the outcome's own message is recorded.
    if (start == 0) {
      // Not listed as db_script.h promises: the failure must still count.
      lines.push_back(head + outcome.message);
      return;
    }
    // Copies from the head line (start - 1) through the last non-empty line.
    lines.insert(lines.end(), output.begin() + static_cast<std::ptrdiff_t>(start - 1),
                 output.begin() + static_cast<std::ptrdiff_t>(end));
  });
}

}  // namespace lumbra
