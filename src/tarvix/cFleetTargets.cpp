/*
 * Turns the text of a fleet list into targets, one for each line that is neither blank nor a #
 * comment. A line made only of name characters is taken as a libpq service and becomes PGSERVICE.
 * Any other line must look like a connection string: it is parsed into settings, each setting
 * becomes the libpq environment variable that carries it, and a line holding a password, another
 * user, a setting with no variable or a repeat of an earlier line is refused. Each target gets a
 * numbered label built from its database, service or host.
 */
#include "tarvix/cFleetTargets.h"

#include <cstdio>
#include <set>
#include <stdexcept>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "platform/pg_cluster.h"
#include "tarvix/cPackageCheck.h"

namespace tarvix {

namespace {

// Only a non-empty line whose every character is an ASCII letter, digit, '_', '.' or '-' counts as
// a service name, so any space or '=' sends the line down the connection-string path.
bool IsServiceName(const std::string& text) {
  return !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") ==
                              std::string::npos;
}

// rfind from position 0 can only match at the start, so this is a prefix test for either URI
// scheme.
bool IsUri(const std::string& text) {
  return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// Characters other than ASCII letters, digits, '_', '-' and '.' become '_', and the result stops
// at 40 characters; leading dots are then dropped, e.g. "..db one" gives "db_one" and "..." gives
// "target".
std::string SafeName(const std::string& text) {
  std::string name;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    name += plain ? c : '_';
    if (name.size() >= 40) break;
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);
  return name.empty() ? "target" : name;
}

// Strips spaces, tabs and the '\r' of CRLF line ends from both sides; a line of only those gives
// an empty string.
std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<TFleetTarget> ParseFleetTargets(const std::string& text, const std::string& fileName,
                                            const std::string& patchUser) {
  std::vector<TFleetTarget> targets;
  std::set<std::string> seen;
  int lineNumber = 0;
  // A last line with no '\n' ends at the text's end; a text ending in '\n' yields no extra empty
  // line, since from then equals the size.
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find('\n', from);
    if (to == std::string::npos) to = text.size();
    const std::string line = Trim(text.substr(from, to - from));
    from = to + 1;
    // Blank and comment lines are counted too, so refusals name the line as it stands in the file.
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "Перелік баз даних " + PrintableName(fileName) + ", рядок " + std::to_string(lineNumber);
    TFleetTarget target;
    target.line = lineNumber;
    std::string base;
    if (IsServiceName(line)) {
      target.text = line;
      target.environment.set.emplace_back("PGSERVICE", line);
      base = line;
    } else {
      std::vector<platform::pg::ConnSetting> settings;
      // Refused before parsing when it is neither a URI nor a keyword=value text.
      if (!IsUri(line) && line.find('=') == std::string::npos) {
        throw std::runtime_error(where +
                                 ": це не ім'я сервісу libpq і не рядок з'єднання (ключ=значення або postgresql://…).");
      }
      // The parser's reason is kept in the refusal only when the line has no '@'.
      try {
        settings = platform::pg::ParseConnInfo(line);
      } catch (const std::exception& e) {
        // A URI's user part may hold a password, and libpq's reason may quote it.
        throw std::runtime_error(where + ": рядок з'єднання не розібрано" +
                                 (line.find('@') == std::string::npos ? ": " + std::string(e.what()) : std::string()) +
                                 ".");
      }
      std::string database, host, service;
      for (const auto& s : settings) {
        if (s.keyword == "password") {
          // The line is not repeated: it holds the secret.
          throw std::runtime_error(where +
                                   ": рядок містить пароль. Паролі в переліку не зберігаються: пароль береться з "
                                   "параметрів патча або з файлу паролів libpq (~/.pgpass, PGPASSFILE).");
        }
        // The user is compared with patchUser ignoring ASCII case; a matching user is not passed
        // on, so it never enters the run's environment.
        if (s.keyword == "user") {
          if (!platform::encoding::EqualsIgnoreCaseAscii(s.value, patchUser)) {
            throw std::runtime_error(where + ": користувач " + PrintableName(s.value) +
                                     " не той, під яким виконується патч (" + PrintableName(patchUser) + ").");
          }
          continue;
        }
        if (s.keyword == "dbname") database = s.value;
        if (s.keyword == "host") host = s.value;
        if (s.keyword == "service") service = s.value;
        // A setting with no environment variable cannot reach the single run, which gets only
        // variables.
        if (s.envvar.empty()) {
          throw std::runtime_error(where + ": параметр з'єднання " + s.keyword +
                                   " не можна передати окремому запуску; вкажіть його у файлі сервісів libpq.");
        }
        target.environment.set.emplace_back(s.envvar, s.value);
      }
      // A service from the environment would outrank the line's own settings.
      if (service.empty()) target.environment.unset.push_back("PGSERVICE");
      target.text = line;
      // The label base is the database, else the service, else the host; when all are empty
      // SafeName turns it into "target".
      base = !database.empty() ? database : !service.empty() ? service : host;
    }
    // Repeats are found on the trimmed line text only, so the same settings written in another
    // order are not caught; this check comes after the line was parsed and checked.
    if (!seen.insert(line).second) throw std::runtime_error(where + ": ця база даних уже є в переліку.");
    char number[16];
    // The number counts accepted targets, not file lines: the third target gets "003-" whatever
    // its line, and a thousandth would get "1000-".
    std::snprintf(number, sizeof number, "%03zu-", targets.size() + 1);
    target.label = number + SafeName(base);
    targets.push_back(std::move(target));
  }
  if (targets.empty()) throw std::runtime_error("Перелік баз даних " + PrintableName(fileName) + " порожній.");
  return targets;
}

std::vector<TFleetTarget> ReadFleetTargets(const std::string& path, const std::string& patchUser) {
  return ParseFleetTargets(platform::fs::ReadFile(path), path, patchUser);
}

}  // namespace tarvix
