#pragma once
// XML DOM reading over pugixml. Comments are kept as nodes (the system skips them itself);
// text made only of white space between elements is dropped.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace platform::xml {

class Error : public std::runtime_error {
 public:
  // offset: byte offset into the parsed (UTF-8) text where the parser stopped.
  Error(const std::string& message, std::ptrdiff_t offset);
  std::ptrdiff_t offset() const { return offset_; }

 private:
  std::ptrdiff_t offset_;
};

// A light handle to a node of a Document; valid while the document lives and is not reloaded.
// A default-constructed (null) node answers empty/false everywhere.
class Node {
 public:
  Node() = default;

  bool IsNull() const { return node_ == nullptr; }
  explicit operator bool() const { return node_ != nullptr; }

  bool IsElement() const;
  bool IsText() const;  // text or CDATA
  bool IsComment() const;

  // Element name; empty for other nodes.
  std::string Name() const;
  // An element: its text and CDATA children concatenated (not deeper descendants).
  // A text, CDATA or comment node: its own content.
  std::string Text() const;
  // All child nodes, comments included, in document order.
  std::vector<Node> Children() const;
  // First child element with exactly that name / with that name compared without regard to case.
  Node Child(std::string_view name) const;
  Node ChildIgnoreCase(std::string_view name) const;
  std::optional<std::string> Attribute(std::string_view name) const;
  // An element with at least one child, every child being text or CDATA.
  bool HasOnlyTextContent() const;

 private:
  friend class Document;
  explicit Node(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class Document {
 public:
  Document();
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;

  // Parses text and makes the document active. Text that is not valid UTF-8 is read as code
  // page 1251 (a UTF-16 text with a byte order mark is left to the parser). Bad XML throws Error
  // and leaves the document inactive.
  void LoadFromText(std::string_view text);
  void Clear();
  bool IsActive() const;

  // The root element; a null node when inactive.
  Node DocumentElement() const;

  // Nesting depth of the elements, the document element counting 1; 0 when inactive or
  // empty. Counted without recursion, so any depth that the parser accepted can be measured
  // before code that recurses walks the document.
  std::size_t Depth() const;

  // Follows "A/B/C" (also "A\B\C") from the document element, whose own name does not matter,
  // each step taking the first child element of that exact name, and answers the trimmed text
  // of the last one. A missing element reads as empty and is created, empty, in this document.
  // An inactive document throws Error.
  std::string ValueByPath(std::string_view path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::xml
