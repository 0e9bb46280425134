/*
 * Produces the ASCII check-row document from a plain list file and UTF-8 statement files.
 * ReadCheckRowList turns each list line into a TCheckRowSource, reading and right-trimming the
 * statement file it names. CheckRowsDocument then writes one ROW per source, sending every value
 * through AsciiXmlText, which decodes UTF-8 with DecodeAt and turns anything outside printable
 * ASCII, tab and line feed into a decimal character reference.
 */
#include "cCheckRowsDocument.h"

#include <filesystem>
#include <sstream>

#include "platform/encoding.h"
#include "platform/filesystem.h"

namespace stamp {
namespace {

std::string TrimRight(std::string text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  // When the text is all white space, nothing remains and the result is empty.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// The code point starting at text[pos]; the text is known to be valid UTF-8.
char32_t DecodeAt(std::string_view text, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the number of continuation bytes. For "П", bytes D0 9F: 0xD0 gives extra 1
  // and 0x10, then (0x10<<6)|0x1F = 1055, which is written as &#1055;.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t code = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
  ++pos;
  // Reads past the lead byte without bounds checks, which is why the text must already be known to
  // be valid UTF-8.
  for (; extra > 0; --extra, ++pos) code = (code << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
  return code;
}

}  // namespace

std::vector<TCheckRowSource> ReadCheckRowList(const std::string& listPath) {
  const std::filesystem::path folder = std::filesystem::path(listPath).parent_path();
  std::istringstream list(platform::fs::ReadFile(listPath));
  std::vector<TCheckRowSource> rows;
  std::string line;
  // Every physical line is counted, skipped ones included, so the error names the line as it
  // stands in the file.
  int number = 0;
  while (std::getline(list, line)) {
    ++number;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    TCheckRowSource row;
    std::string file, rest;
    // Exactly three fields. A fourth word fills rest and is refused as well.
    if (!(fields >> row.id >> row.progVersion >> file) || (fields >> rest)) {
      throw Error(listPath + ":" + std::to_string(number) + ": expected \"ID PROG_VERSION FILE\"");
    }
    // The statement file is resolved against the list's own folder, not the current directory.
    const std::string path = (folder / file).string();
    row.sql = TrimRight(platform::fs::ReadFile(path));
    if (!platform::encoding::IsValidUtf8(row.sql)) throw Error(path + ": the statement is not UTF-8");
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string AsciiXmlText(std::string_view utf8) {
  if (!platform::encoding::IsValidUtf8(utf8)) throw Error("text for the check-row document is not UTF-8");
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t code = DecodeAt(utf8, pos);
    switch (code) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // CR goes through the reference branch (&#13;), and so does every non-ASCII code point.
        if ((code >= 0x20 && code < 0x7F) || code == '\t' || code == '\n') {
          out += static_cast<char>(code);
        } else {
          // A literal CR would be folded into the line end by any XML reader.
          out += "&#" + std::to_string(static_cast<std::uint32_t>(code)) + ";";
        }
    }
  }
  return out;
}

std::string CheckRowsDocument(const std::vector<TCheckRowSource>& rows) {
  std::string xml = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<ROWDATA>\n";
  // The ID is written twice, once as ID and once as ABOUT, and the version is escaped like every
  // other value.
  for (const TCheckRowSource& row : rows) {
    xml += "<ROW>\n";
    xml += "<ID>" + AsciiXmlText(row.id) + "</ID>\n";
    xml += "<SQL>" + AsciiXmlText(row.sql) + "</SQL>\n";
    xml += "<PROG_VERSION>" + AsciiXmlText(row.progVersion) + "</PROG_VERSION>\n";
    xml += "<ABOUT>" + AsciiXmlText(row.id) + "</ABOUT>\n";
    xml += "</ROW>\n";
  }
  return xml + "</ROWDATA>\n";
}

}  // namespace stamp
