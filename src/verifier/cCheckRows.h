#pragma once
// The in-memory record set of check rows. It is built from the check-row document through the
// transform: the transform names the rows of the source (SelectEach from), the fields each row
// takes from which child element (Select dest "@FIELD" from "\CHILD"), and declares the fields
// of the record packet (its Skeleton: FIELD attrname, fieldtype, WIDTH).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace verifier {

class TCheckRowsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TFieldDef {
  std::string name;
  bool isString = false;  // a string of width characters; otherwise a text memo
  std::size_t width = 0;
};

class TCheckRows {
 public:
  // Replaces the rows with those of document (UTF-8 or ASCII XML) through transform. A document
  // or transform that cannot be read throws TCheckRowsError and leaves the set empty. String
  // values longer than their field's width are cut to it.
  void Load(std::string_view document, std::string_view transform);
  void Clear();

  bool IsEmpty() const { return rows_.empty(); }
  std::size_t RowCount() const { return rows_.size(); }
  const std::vector<TFieldDef>& Fields() const { return fields_; }
  // Index of the field (names compare without regard to ASCII case), or -1.
  int FieldIndex(std::string_view name) const;
  // Throws TCheckRowsError for an unknown field.
  const std::string& Value(std::size_t row, std::string_view field) const;

  // Rows, in document order, that satisfy "FIELD = VALUE": VALUE is an integer (the field's
  // text read as an integer must equal it) or a text in single quotes (compared exactly).
  std::vector<std::size_t> Filter(std::string_view expression) const;

 private:
  std::vector<TFieldDef> fields_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace verifier
