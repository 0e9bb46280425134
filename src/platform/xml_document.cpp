/*
 * Wraps pugixml behind Node and Document types. A Node holds a raw pugixml node pointer and
 * rebuilds a pugi::xml_node with Wrap for each query, so it stays valid only while the Document
 * owning the tree keeps it. Document keeps the parsed tree and an active flag in Impl.
 * LoadFromText and Clear reset both, and DocumentElement, Depth and ValueByPath look at the tree
 * only while it is active.
 */
#include "platform/xml_document.h"

#include <pugixml.hpp>

#include <algorithm>

#include "platform/encoding.h"

namespace platform::xml {

namespace {

// A null pointer gives an empty pugixml node, whose queries return empty results, so a default
// Node answers every call harmlessly.
pugi::xml_node Wrap(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

bool IsTextType(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

std::string_view TrimXmlSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

Error::Error(const std::string& message, std::ptrdiff_t offset) : std::runtime_error(message), offset_(offset) {}

bool Node::IsElement() const { return Wrap(node_).type() == pugi::node_element; }

bool Node::IsText() const { return IsTextType(Wrap(node_).type()); }

bool Node::IsComment() const { return Wrap(node_).type() == pugi::node_comment; }

// Non-elements have no name here, not even pugixml's internal one.
std::string Node::Name() const { return IsElement() ? Wrap(node_).name() : std::string(); }

std::string Node::Text() const {
  const pugi::xml_node node = Wrap(node_);
  // Any node that is not an element returns its own value, which for text, CDATA and comments is
  // their content.
  if (node.type() != pugi::node_element) return node.value();
  // Joins only the element's direct text and CDATA children, so "<a>x<b>y</b>z</a>" gives "xz".
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (IsTextType(child.type())) text += child.value();
  }
  return text;
}

std::vector<Node> Node::Children() const {
  std::vector<Node> children;
  for (pugi::xml_node child : Wrap(node_).children()) children.push_back(Node(child.internal_object()));
  return children;
}

Node Node::Child(std::string_view name) const {
  for (pugi::xml_node child : Wrap(node_).children()) {
    // Exact, case-sensitive match on the first element child; ChildIgnoreCase is the case-folding
    // variant.
    if (child.type() == pugi::node_element && name == child.name()) {
      return Node(child.internal_object());
    }
  }
  // An empty Node means no element of that name.
  return Node();
}

Node Node::ChildIgnoreCase(std::string_view name) const {
  for (pugi::xml_node child : Wrap(node_).children()) {
    if (child.type() == pugi::node_element && encoding::EqualsIgnoreCaseUtf8(name, child.name())) {
      return Node(child.internal_object());
    }
  }
  return Node();
}

std::optional<std::string> Node::Attribute(std::string_view name) const {
  if (!IsElement()) return std::nullopt;
  for (pugi::xml_attribute attribute : Wrap(node_).attributes()) {
    // Attribute names compare exactly; the first match is returned.
    if (name == attribute.name()) return std::string(attribute.value());
  }
  return std::nullopt;
}

bool Node::HasOnlyTextContent() const {
  const pugi::xml_node node = Wrap(node_);
  // An element without children, such as <a/>, is false, as is one holding any element or comment.
  if (node.type() != pugi::node_element || !node.first_child()) return false;
  for (pugi::xml_node child : node.children()) {
    if (!IsTextType(child.type())) return false;
  }
  return true;
}

struct Document::Impl {
  pugi::xml_document document;
  bool active = false;
};

Document::Document() : impl_(std::make_unique<Impl>()) {}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

void Document::LoadFromText(std::string_view text) {
  // Cleared first, so a failed parse leaves the document inactive.
  impl_->active = false;
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_comments;
  pugi::xml_parse_result result;
  // UTF-16 byte order marks are left to pugixml's own detection; everything else goes through
  // ToUtf8Lenient and is parsed as UTF-8.
  const bool utf16Bom =
      text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
  if (utf16Bom) {
    result = impl_->document.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_auto);
  } else {
    const std::string utf8 = encoding::ToUtf8Lenient(text);
    result = impl_->document.load_buffer(utf8.data(), utf8.size(), kOptions, pugi::encoding_utf8);
  }
  if (!result) {
    // Drops the partly built tree; the Error carries the byte offset of the failure.
    impl_->document.reset();
    throw Error("XML parse error at offset " + std::to_string(result.offset) + ": " + result.description(),
                result.offset);
  }
  impl_->active = true;
}

void Document::Clear() {
  impl_->document.reset();
  impl_->active = false;
}

bool Document::IsActive() const { return impl_->active; }

Node Document::DocumentElement() const {
  if (!impl_->active) return Node();
  pugi::xml_node root = impl_->document.document_element();
  return root ? Node(root.internal_object()) : Node();
}

std::size_t Document::Depth() const {
  if (!impl_->active) return 0;
  // Iterative depth-first walk. depth counts levels below the document node, and deepest keeps the
  // deepest element level, so "<a><b/></a>" gives 2. Text inside b adds nothing.
  std::size_t depth = 0, deepest = 0;
  pugi::xml_node node = impl_->document.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      // Climbing back to the document node means every node has been visited.
      if (node == impl_->document) return deepest;
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

std::string Document::ValueByPath(std::string_view path) {
  if (!impl_->active) throw Error("XML document is not active", 0);
  pugi::xml_node node = impl_->document.document_element();
  if (!node) throw Error("XML document has no document element", 0);
  while (!path.empty()) {
    const auto separator = path.find_first_of("/\\");
    const std::string step(path.substr(0, separator));
    path = separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
    if (step.empty()) continue;
    pugi::xml_node next = node.child(step.c_str());
    // A missing step is appended as a new empty element, so the call changes the tree and then
    // yields "".
    node = next ? next : node.append_child(step.c_str());
  }
  std::string text = Node(node.internal_object()).Text();
  // Trims XML whitespace from the joined text of the last node.
  return std::string(TrimXmlSpace(text));
}

}  // namespace platform::xml
