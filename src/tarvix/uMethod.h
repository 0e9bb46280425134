#pragma once
// Small helpers of the engine: file-name masks and the safe forms of SQL text that the engine
// composes itself (literals, dollar-quoted bodies, checked identifiers), and a savepoint guard
// that keeps one failing statement from aborting the run's transaction.

#include <functional>
#include <string>
#include <string_view>

namespace platform::db {
class Session;
}

namespace tarvix {

// File-name mask: * any run, ? one character, [set] one character of a set or range ([!set]
// negates); letter case ignored (Latin and Cyrillic); the whole text must match. A '[' without
// its ']' matches itself.
bool MatchesMask(std::string_view text, std::string_view mask);

// 'text' with every quote doubled (the server runs with standard_conforming_strings).
std::string QuoteLiteral(std::string_view text);

// body enclosed in a dollar quote whose tag does not occur in body.
std::string DollarQuote(std::string_view body);

// A table or column name as written in a package (an unquoted name, optionally with its schema)
// turned into the identifier the server would see: checked to be letters, digits, '_' and '$'
// not starting with a digit, lower-cased as the server folds unquoted names, and quoted.
// Anything else throws shared::EAssertionFailed naming the text.
std::string QuoteObjectName(std::string_view name);

// Runs body between SAVEPOINT and RELEASE on the session; when body throws, rolls back to the
// savepoint (so the transaction stays usable) and rethrows.
void RunInSavepoint(platform::db::Session& session, const std::function<void()>& body);

}  // namespace tarvix
