#pragma once
// A streaming reader for the XML bank files, bounded before libxml2 does any
// work: a linear scan of the bytes refuses what would make the parser slow or
// large (many attributes on one element: libxml2 checks duplicates pairwise;
// deep nesting; huge text nodes; many namespace declarations; any DTD), then
// libxml2's xmlTextReader walks the document without building it, and a time
// budget stops whatever is left. A reader of one format steps from element to
// element and reads the small records it wants (one statement entry) whole.

#include <chrono>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talerwerk::import {

struct XmlLimits {
  std::size_t max_bytes = 8 * 1024 * 1024;
  std::size_t max_attributes = 64;  // per element, namespace declarations included
  std::size_t max_depth = 64;
  std::size_t max_text_bytes = 64 * 1024;       // one text run, CDATA section or attribute value
  std::size_t max_namespace_declarations = 64;  // in the whole file
  std::size_t max_record_elements = 4096;       // in one element read whole
  std::chrono::milliseconds time_budget{5000};  // for the whole file
};

// The byte-level check alone (the reader runs it first); exposed for tests.
std::expected<void, std::string> CheckXmlShape(std::string_view bytes, const XmlLimits& limits);

// One element read whole: its local name, the attributes without a
// namespace, its own text (text and CDATA, blanks at both ends removed) and
// its child elements of the namespace it was read in.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<XmlElement> children;

  // The first child of that name, or nullptr.
  const XmlElement* Child(std::string_view local) const;
  // A path of children, each the first of its name; nullptr where it breaks.
  const XmlElement* Path(std::initializer_list<std::string_view> locals) const;
  std::vector<const XmlElement*> Children(std::string_view local) const;
  // The attribute's value, blanks at both ends removed; empty when missing.
  std::string_view Attribute(std::string_view name) const;
};

// The text of `element` (a child or path result), empty when it is nullptr.
inline std::string_view TextOf(const XmlElement* element) {
  return element == nullptr ? std::string_view() : std::string_view(element->text);
}

class XmlReader {
 public:
  // Checks the bytes against the limits and opens a reader over them; the
  // bytes must outlive the reader.
  static std::expected<XmlReader, std::string> Open(std::string_view bytes,
                                                    const XmlLimits& limits = {});
  XmlReader(XmlReader&&) noexcept;
  XmlReader& operator=(XmlReader&&) noexcept;
  ~XmlReader();

  // Moves to the start of the next element in document order; false once
  // the document has ended. A fault in the XML or a spent time budget is
  // an error.
  std::expected<bool, std::string> NextElement();

  // Of the element the reader stands on: 0 for the root.
  int Depth() const;
  std::string_view LocalName() const;
  std::string_view NamespaceUri() const;

  // Reads the element the reader stands on with everything inside it, keeping
  // only the elements of `namespace_uri`; the reader then stands on its end.
  std::expected<XmlElement, std::string> ReadElement(std::string_view namespace_uri);

 private:
  struct State;
  explicit XmlReader(std::unique_ptr<State> state);
  std::expected<bool, std::string> step();
  std::unique_ptr<State> state_;
};

}  // namespace talerwerk::import
