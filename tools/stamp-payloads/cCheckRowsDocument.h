#pragma once
// The check-row document of the verification library, generated from readable sources: a list
// naming each row's ID, program version and statement file, and the statements as UTF-8 files.
// The document itself is plain ASCII, so that no reader depends on an encoding declaration.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace stamp {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCheckRowSource {
  std::string id;
  std::string progVersion;
  std::string sql;  // UTF-8
};

// Reads the list: one row per line "ID PROG_VERSION FILE" (FILE relative to the list's folder);
// blank lines and lines starting with '#' are skipped. The statements lose their trailing
// white space. A malformed line, a missing file or a statement that is not UTF-8 throws Error.
std::vector<TCheckRowSource> ReadCheckRowList(const std::string& listPath);

// Text content for the document: '&', '<', '>' as entities, '"' as &quot;, every character
// outside printable ASCII (tab and line feed aside) as a decimal character reference.
std::string AsciiXmlText(std::string_view utf8);

// ROWDATA with one ROW (ID, SQL, PROG_VERSION, ABOUT) per source row, in order; ABOUT repeats
// the ID.
std::string CheckRowsDocument(const std::vector<TCheckRowSource>& rows);

}  // namespace stamp
