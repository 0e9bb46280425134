/*
 * Reads the transform first. Its SelectEach names the path of the source rows, its Skeleton
 * declares the fields, and each Select maps one child path of a row to one declared field. Load
 * then parses the row document, walks to the row elements and copies each selected child's text
 * into a row of strings, cutting string fields to their width. Rows are built aside and moved into
 * the set only at the end, after Clear, so a throw leaves both fields and rows empty. Value,
 * FieldIndex and Filter read the loaded set by field name.
 */
#include "verifier/cCheckRows.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/encoding.h"
#include "platform/xml_document.h"

namespace verifier {
namespace {

namespace xml = platform::xml;
namespace enc = platform::encoding;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "\ROWDATA\ROW" (or with '/') as its steps.
std::vector<std::string> PathSteps(std::string_view path) {
  std::vector<std::string> steps;
  while (!path.empty()) {
    const auto separator = path.find_first_of("/\\");
    // Empty steps from a leading or doubled separator are skipped. \ROWDATA\ROW gives ROWDATA and
    // ROW, and a//b gives a and b.
    if (separator != 0) steps.emplace_back(path.substr(0, separator));
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
  }
  return steps;
}

xml::Node FollowPath(xml::Node node, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    // Once a step is missing, the null node is returned as it is. An empty step list returns the
    // node itself.
    if (!node) break;
    node = node.Child(step);
  }
  return node;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  std::int64_t value = 0;
  // from_chars accepts a leading minus but not a plus, so +5 is refused. Trailing text and values
  // outside the int64 range are refused too. ' 42 ' gives 42 after the trim.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// XML errors and a missing root both become TCheckRowsError prefixed with what, so callers need to
// catch only that one type.
xml::Document Parse(std::string_view text, const std::string& what) {
  xml::Document document;
  try {
    document.LoadFromText(text);
  } catch (const xml::Error& e) {
    throw TCheckRowsError(what + ": " + e.what());
  }
  if (!document.DocumentElement()) throw TCheckRowsError(what + ": немає кореневого елемента");
  return document;
}

struct TSelect {
  std::size_t field;
  std::vector<std::string> from;  // path below the source row
};

struct TTransform {
  std::vector<std::string> rowPath;
  std::vector<TFieldDef> fields;
  std::vector<TSelect> selects;
};

std::vector<TFieldDef> SkeletonFields(const std::string& skeletonText) {
  constexpr const char* kWhat = "Неправильне перетворення: скелет пакета";
  const xml::Document skeleton = Parse(skeletonText, kWhat);
  const xml::Node packet = skeleton.DocumentElement();
  if (packet.Name() != "DATAPACKET") throw TCheckRowsError(std::string(kWhat) + " не є DATAPACKET");
  const xml::Node list = FollowPath(packet, {"METADATA", "FIELDS"});
  if (!list) throw TCheckRowsError(std::string(kWhat) + " не оголошує FIELDS");
  std::vector<TFieldDef> fields;
  for (const xml::Node& node : list.Children()) {
    // Children other than FIELD are skipped. Only a string with a positive WIDTH, or a bin.hex
    // with SUBTYPE Text, is accepted; any other type throws.
    if (node.Name() != "FIELD") continue;
    TFieldDef field;
    field.name = node.Attribute("attrname").value_or("");
    const std::string type = node.Attribute("fieldtype").value_or("");
    if (field.name.empty()) throw TCheckRowsError(std::string(kWhat) + ": FIELD без attrname");
    if (type == "string") {
      const auto width = ParseInteger(node.Attribute("WIDTH").value_or(""));
      if (!width || *width <= 0) throw TCheckRowsError(std::string(kWhat) + ": поле " + field.name + " не має WIDTH");
      field.isString = true;
      field.width = static_cast<std::size_t>(*width);
    } else if (type == "bin.hex" && node.Attribute("SUBTYPE").value_or("") == "Text") {
      field.isString = false;
    } else {
      throw TCheckRowsError(std::string(kWhat) + ": поле " + field.name + " має непідтримуваний тип \"" + type +
                            "\"");
    }
    fields.push_back(std::move(field));
  }
  if (fields.empty()) throw TCheckRowsError(std::string(kWhat) + " не оголошує жодного FIELD");
  return fields;
}

TTransform ReadTransform(std::string_view text) {
  const xml::Document document = Parse(text, "Неправильне перетворення");
  const xml::Node root = document.DocumentElement();
  if (root.Name() != "XmlTransformation") throw TCheckRowsError("Неправильне перетворення: корінь не XmlTransformation");
  const xml::Node selectEach = FollowPath(root, {"Transform", "SelectEach"});
  if (!selectEach) throw TCheckRowsError("Неправильне перетворення: немає Transform\\SelectEach");

  TTransform transform;
  transform.rowPath = PathSteps(selectEach.Attribute("from").value_or(""));
  // At least the root and the rows below it.
  if (transform.rowPath.size() < 2) throw TCheckRowsError("Неправильне перетворення: SelectEach не називає рядків джерела");
  // The dest path must be exactly these three steps, compared case-sensitively, whereas Select
  // dest names below match fields without regard to case.
  if (PathSteps(selectEach.Attribute("dest").value_or("")) != std::vector<std::string>{"DATAPACKET", "ROWDATA", "ROW"})
    throw TCheckRowsError("Неправильне перетворення: SelectEach не створює DATAPACKET\\ROWDATA\\ROW");
  transform.fields = SkeletonFields(root.Child("Skeleton").Text());

  for (const xml::Node& node : selectEach.Children()) {
    if (node.Name() != "Select") continue;
    const std::string dest = node.Attribute("dest").value_or("");
    if (dest.size() < 2 || dest[0] != '@') throw TCheckRowsError("Неправильне перетворення: Select dest \"" + dest + "\"");
    // field starts at fields.size() as a not-found mark. The loop has no break, so if two fields
    // differ only in case, the last one wins.
    TSelect select{transform.fields.size(), PathSteps(node.Attribute("from").value_or(""))};
    for (std::size_t i = 0; i < transform.fields.size(); ++i) {
      if (enc::EqualsIgnoreCaseAscii(transform.fields[i].name, dest.substr(1))) select.field = i;
    }
    if (select.field == transform.fields.size())
      throw TCheckRowsError("Неправильне перетворення: поле " + dest.substr(1) + " не оголошене в пакеті");
    if (select.from.empty()) throw TCheckRowsError("Неправильне перетворення: Select " + dest + " не називає джерела");
    transform.selects.push_back(std::move(select));
  }
  if (transform.selects.empty()) throw TCheckRowsError("Неправильне перетворення: SelectEach нічого не вибирає");
  return transform;
}

}  // namespace

void TCheckRows::Load(std::string_view document, std::string_view transformText) {
  Clear();
  TTransform transform = ReadTransform(transformText);
  const xml::Document source = Parse(document, "Неправильний документ рядків перевірок");

  // The first step names the root, the last one the rows, the ones between their parents.
  const std::vector<std::string>& path = transform.rowPath;
  const xml::Node root = source.DocumentElement();
  if (root.Name() != path.front()) throw TCheckRowsError("Неправильний документ рядків перевірок: корінь не " + path.front());
  // With rowPath DATAPACKET, ROWDATA, ROW the root must be DATAPACKET, the parent is its ROWDATA
  // child, and the rows are the ROW children. With only two steps the parent is the root itself. A
  // missing parent yields no rows rather than an error.
  const xml::Node parent = FollowPath(root, std::vector<std::string>(path.begin() + 1, path.end() - 1));

  std::vector<std::vector<std::string>> rows;
  if (parent) {
    for (const xml::Node& node : parent.Children()) {
      if (node.Name() != path.back()) continue;
      // Every row gets a cell for each declared field. Fields that no Select names, and Selects
      // whose source child is missing, keep an empty string.
      std::vector<std::string> row(transform.fields.size());
      for (const TSelect& select : transform.selects) {
        const xml::Node value = FollowPath(node, select.from);
        const TFieldDef& field = transform.fields[select.field];
        std::string text = value ? value.Text() : std::string();
        if (field.isString) text = std::string(enc::Utf8Prefix(text, field.width));
        row[select.field] = std::move(text);
      }
      rows.push_back(std::move(row));
    }
  }
  fields_ = std::move(transform.fields);
  rows_ = std::move(rows);
}

void TCheckRows::Clear() {
  fields_.clear();
  rows_.clear();
}

int TCheckRows::FieldIndex(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (enc::EqualsIgnoreCaseAscii(fields_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

const std::string& TCheckRows::Value(std::size_t row, std::string_view field) const {
  const int index = FieldIndex(field);
  // The field is checked before the row, so an unknown field throws even when the row is also out
  // of range.
  if (index < 0) throw TCheckRowsError("Поле '" + std::string(field) + "' не знайдено");
  if (row >= rows_.size()) throw TCheckRowsError("Рядка " + std::to_string(row) + " немає");
  return rows_[row][static_cast<std::size_t>(index)];
}

std::vector<std::size_t> TCheckRows::Filter(std::string_view expression) const {
  // The expression is split at the first '=' only, and both sides are trimmed.
  const auto eq = expression.find('=');
  if (eq == std::string_view::npos) throw TCheckRowsError("Неправильний фільтр \"" + std::string(expression) + "\"");
  const std::string_view field = Trim(expression.substr(0, eq));
  const std::string_view value = Trim(expression.substr(eq + 1));
  const int index = FieldIndex(field);
  if (index < 0) throw TCheckRowsError("Поле '" + std::string(field) + "' не знайдено");

  // Quotes are only stripped, not unescaped. A lone quote does not count as a quoted value, so it
  // must parse as an integer or the filter throws.
  const bool quoted = value.size() >= 2 && value.front() == '\'' && value.back() == '\'';
  const std::optional<std::int64_t> number = quoted ? std::nullopt : ParseInteger(value);
  if (!quoted && !number) throw TCheckRowsError("Неправильний фільтр \"" + std::string(expression) + "\"");

  std::vector<std::size_t> selected;
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    const std::string& cell = rows_[row][static_cast<std::size_t>(index)];
    // For prog_version = 12, a cell ' 12' matches because ParseInteger trims it. A cell that is
    // not an integer gives nullopt, which never equals a parsed number.
    const bool match = quoted ? cell == value.substr(1, value.size() - 2) : ParseInteger(cell) == number;
    if (match) selected.push_back(row);
  }
  return selected;
}

}  // namespace verifier
