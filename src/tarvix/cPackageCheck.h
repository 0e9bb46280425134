#pragma once
// The shape of a patch package, checked alike by the package builder and by the patch program
// before anything runs, so that a package the builder accepts is never refused for its shape
// where it is run. Every refusal is an internal consistency error whose text names the entry.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarvix/cAlgorithmPatch.h"

namespace platform::xml {
class Document;
}
namespace platform::zip {
class Reader;
struct Entry;
}  // namespace platform::zip

namespace tarvix {

// A name as it may be shown on one line: control characters are written as \n, \r, \t or \xHH,
// so that a name cannot forge a line of the console or of a log.
std::string PrintableName(const std::string& name);

// Why a stored entry name may not stand in a package (empty when it may): absolute, with a
// drive, with a "." or ".." component, or with a control character.
std::string EntryNameProblem(const std::string& storedName);
// The same as an internal consistency error naming the entry.
void CheckEntryName(const std::string& storedName);

// The entry list of a patch archive: every name acceptable, the settings file (*.ini) at the
// root and before any other entry with that extension, nothing else at the root, every file
// with an extension.
void CheckPackageEntries(const std::vector<platform::zip::Entry>& entries);

// An entry's bytes; a damaged entry (or a wrong password) is refused naming the entry, in the
// operator's words with the archive's reason after them.
std::string ReadPackageEntry(const platform::zip::Reader& archive, int index);

// Opens the patch archive at path and checks its entry list; the refusals are in Ukrainian and
// name the entry, not the temporary path the archive was written to.
void OpenPackage(platform::zip::Reader& archive, const std::string& path);

// Loads the settings file's text; a text that is not well-formed XML is refused naming the file.
void LoadSettingsDocument(platform::xml::Document& document, const std::string& text, const std::string& fileName);

// The update mode of the settings file's TYPE: a decimal number from 0 to 255 (the modes
// without a handler are refused later with their own message). A number outside that range is
// refused, since only its low byte would count; no number at all is a conversion error.
std::uint8_t ModeOfType(const std::string& typeText);

// psql's own backslash commands in a script, which the runner does not run: one line each,
// naming the file and the line and saying what to write instead (empty: none).
std::vector<std::string> PsqlCommandProblems(const std::string& fileName, std::string_view text);

// An entry's declared size against the archive's limit (TARVIX_MAX_ENTRY_MB).
void CheckEntrySize(const platform::zip::Reader& archive, const platform::zip::Entry& entry);

// The whole package as the run will read it, before its first statement: declared sizes, every
// entry's checksum, the settings file's nesting, the priorities and the version directories
// newer than params.CurrentVersion, and no script holding a psql backslash command. Every field
// of params is required.
// The settings file may nest at most TcRunnerPath::kMaxSettingsDepth levels.
void CheckPackageContents(const TParamStruct& params, IProgressUpdater* progress);

// Problems of a blob file that the run would only meet half-way, one line each (empty: none):
// not a ZIP archive, no XML description or one that is not well-formed, a target without a
// column, a target naming a data entry the file does not carry.
std::vector<std::string> BlobFileProblems(const std::string& bytes);

// A patch package as the patch program prepares it, without a database: opened with the
// password derived from packagePassword, its settings file read, its mode and project known,
// and CheckPackageContents with every version directory taken as new. Throws with the reason.
void CheckBuiltPackage(const std::string& archivePath, const std::string& packagePassword);

}  // namespace tarvix
