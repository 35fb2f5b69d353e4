/*
 * Reads XML in two stages: a plain scan of the bytes that enforces limits, then libxml2's pull
 * parser over the same bytes. XmlReader::Open runs the scan, sets the deadline and creates the
 * parser; NextElement then moves to the next start tag, and ReadElement turns the element there
 * into a tree of XmlElement that is searched by local name. Both advance through step, so one node
 * count and one deadline span the life of the reader. Failures come back as short strings in
 * std::expected.
 */
#include "import/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <climits>

#include "import/bank_numbers.h"

namespace talerwerk::import {
namespace {

// Defence in depth beside the parser options: whatever asks for an external
// resource (a DTD, an entity, an XInclude) gets nothing.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

// libxml2 wants its global state set up once before threads parse at once.
void initOnce() {
  // A static local is initialised once even when threads arrive together, so every Open may call
  // this.
  static const bool ready = [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternal);
    return true;
  }();
  (void)ready;
}

// Parse errors become the reader's answer, never output of the process.
void ignoreError(void*, xmlErrorPtr) {}

// libxml2 returns null where there is nothing, such as the namespace of an element without one,
// and a string_view must not be built from null. The bytes stay libxml2's, so a value has to be
// copied before the reader moves on.
std::string_view view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

std::unexpected<std::string> fail(std::string what) {
  return std::unexpected(std::move(what));
}

}  // namespace

std::expected<void, std::string> CheckXmlShape(std::string_view bytes, const XmlLimits& limits) {
  if (bytes.size() > limits.max_bytes) return fail("file too large");
  const std::size_t n = bytes.size();
  std::size_t i = 0, depth = 0, text = 0, namespaces = 0;
  auto skipTo = [&](std::string_view end, std::size_t from) -> bool {
    const std::size_t found = bytes.find(end, from);
    if (found == std::string_view::npos) return false;
    i = found + end.size();
    return true;
  };
  while (i < n) {
    if (bytes[i] != '<') {
      // A text run; comments and processing instructions do not end it, as
      // the parser may join the pieces around them.
      const std::size_t next = std::min(bytes.find('<', i), n);
      text += next - i;
      if (text > limits.max_text_bytes) return fail("a text longer than the limit");
      i = next;
      continue;
    }
    const std::string_view rest = bytes.substr(i);
    if (rest.starts_with("<!--")) {
      // The search starts behind the four opening characters, so that their own dashes cannot
      // count as part of the closing "-->".
      if (!skipTo("-->", i + 4)) return fail("an unclosed comment");
    } else if (rest.starts_with("<?")) {
      if (!skipTo("?>", i + 2)) return fail("an unclosed processing instruction");
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t start = i + 9;
      if (!skipTo("]]>", start)) return fail("an unclosed CDATA section");
      // `i` now stands behind "]]>": with `start` at 9 and three bytes of content it is 15, and 15
      // - 3 - 9 gives 3.
      text += i - 3 - start;
      if (text > limits.max_text_bytes) return fail("a text longer than the limit");
    } else if (rest.starts_with("<!")) {
      // Comments and CDATA sections open with "<!" too, so this test has to come after theirs.
      return fail("a document type or markup declaration");
    } else if (rest.starts_with("</")) {
      if (depth == 0) return fail("an end tag without its start");
      --depth;
      text = 0;
      if (!skipTo(">", i + 2)) return fail("an unclosed end tag");
    } else {
      // A start tag: every attribute has exactly one '=' outside quotes, and
      // a quoted value may hold '>' and '='.
      std::size_t attributes = 0, value = 0, j = i + 1;
      char quote = 0, last = 0;
      for (; j < n; ++j) {
        const char c = bytes[j];
        if (quote != 0) {
          if (c == quote) {
            quote = 0;
          } else if (++value > limits.max_text_bytes) {
            return fail("an attribute value longer than the limit");
          }
          continue;
        }
        if (c == '>') break;
        if (c == '"' || c == '\'') {
          quote = c;
          value = 0;
        } else if (c == '=') {
          if (++attributes > limits.max_attributes)
            return fail("too many attributes on an element");
        } else if (c == 'x' && bytes.substr(j, 5) == "xmlns") {
          // Counted wherever it appears outside quotes: a name holding it
          // merely counts once too often.
          if (++namespaces > limits.max_namespace_declarations)
            return fail("too many namespace declarations");
        }
        last = c;
      }
      if (j == n) return fail("an unclosed start tag");
      // A slash right before ">" marks an empty element, which adds no depth because no end tag
      // will lower it again. Characters inside quotes never reach `last`, so a quoted value ending
      // in a slash is not mistaken for one.
      if (last != '/' && ++depth > limits.max_depth) return fail("elements nested too deeply");
      text = 0;
      i = j + 1;
    }
  }
  // Elements still open at the end pass this scan; the parser reports them as not well-formed.
  return {};
}

const XmlElement* XmlElement::Child(std::string_view local) const {
  for (const XmlElement& c : children) {
    if (c.name == local) return &c;
  }
  return nullptr;
}

// Follows the first child of each name and never goes back to a later sibling, so the result can
// be null although a second child of the same name would have led on. An empty list gives the
// element itself.
const XmlElement* XmlElement::Path(std::initializer_list<std::string_view> locals) const {
  const XmlElement* node = this;
  for (std::string_view local : locals) {
    if (node == nullptr) return nullptr;
    node = node->Child(local);
  }
  return node;
}

std::vector<const XmlElement*> XmlElement::Children(std::string_view local) const {
  std::vector<const XmlElement*> found;
  for (const XmlElement& c : children) {
    if (c.name == local) found.push_back(&c);
  }
  return found;
}

// A missing attribute and a blank one both give an empty view.
std::string_view XmlElement::Attribute(std::string_view attr) const {
  for (const auto& [key, value] : attributes) {
    if (key == attr) return TrimBlanks(value);
  }
  return {};
}

struct XmlReader::State {
  struct Free {
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
  };
  std::unique_ptr<xmlTextReader, Free> reader;
  XmlLimits limits;
  std::chrono::steady_clock::time_point deadline;
  std::size_t steps = 0;
};

XmlReader::XmlReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here, where State is complete, because deleting a State
// needs its full type.
XmlReader::XmlReader(XmlReader&&) noexcept = default;
XmlReader& XmlReader::operator=(XmlReader&&) noexcept = default;
XmlReader::~XmlReader() = default;

std::expected<XmlReader, std::string> XmlReader::Open(std::string_view bytes,
                                                      const XmlLimits& limits) {
  // xmlReaderForMemory takes the size as an int, so this bound holds whatever `limits` allows.
  if (bytes.size() > INT_MAX) return fail("file too large");
  if (auto shape = CheckXmlShape(bytes, limits); !shape) return std::unexpected(shape.error());
  initOnce();
  auto state = std::make_unique<State>();
  state->limits = limits;
  state->deadline = std::chrono::steady_clock::now() + limits.time_budget;
  // No XML_PARSE_NOENT (entity substitution), no XML_PARSE_DTDLOAD, no
  // XML_PARSE_HUGE; XML_PARSE_NONET forbids any network access.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  state->reader.reset(
      xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!state->reader) return fail("not well-formed XML");
  xmlTextReaderSetStructuredErrorHandler(state->reader.get(), ignoreError, nullptr);
  return XmlReader(std::move(state));
}

// One node further; false at the end of the document.
std::expected<bool, std::string> XmlReader::step() {
  // The clock is read at every 256th node only, to keep single steps cheap. Count and deadline run
  // on from one record to the next, so the budget is for the whole file, including the time the
  // caller spends between calls.
  if (++state_->steps % 256 == 0 && std::chrono::steady_clock::now() > state_->deadline)
    return fail("the time budget for the file is spent");
  const int read = xmlTextReaderRead(state_->reader.get());
  if (read < 0) return fail("not well-formed XML");
  if (read == 0) return false;
  const int type = xmlTextReaderNodeType(state_->reader.get());
  // Without XML_PARSE_NOENT an entity reference arrives as a node of its own; failing here keeps
  // it from silently dropping out of a text.
  if (type == XML_READER_TYPE_DOCUMENT_TYPE || type == XML_READER_TYPE_ENTITY_REFERENCE ||
      type == XML_READER_TYPE_ENTITY) {
    return fail("a document type declaration or entity");
  }
  return true;
}

// Visits elements of every depth in document order. After ReadElement it goes on behind the
// element read, whose children are consumed by then.
std::expected<bool, std::string> XmlReader::NextElement() {
  while (true) {
    auto more = step();
    if (!more || !*more) return more;
    if (xmlTextReaderNodeType(state_->reader.get()) == XML_READER_TYPE_ELEMENT) return true;
  }
}

int XmlReader::Depth() const {
  return xmlTextReaderDepth(state_->reader.get());
}

std::string_view XmlReader::LocalName() const {
  return view(xmlTextReaderConstLocalName(state_->reader.get()));
}

std::string_view XmlReader::NamespaceUri() const {
  return view(xmlTextReaderConstNamespaceUri(state_->reader.get()));
}

// Expects the reader on a start tag, as NextElement leaves it, and does not compare the root's own
// namespace. Nesting is tracked in `open` instead of by recursion. On success the reader stands on
// the root's end tag, or still on the root when that is empty.
std::expected<XmlElement, std::string> XmlReader::ReadElement(std::string_view namespace_uri) {
  xmlTextReader* r = state_->reader.get();
  const XmlLimits& limits = state_->limits;
  XmlElement root;
  std::size_t elements = 0;
  // The open elements kept; a parent's children grow only while it is the
  // innermost open one, so the pointers below it stay valid.
  std::vector<XmlElement*> open;
  int skipped_from = -1;  // depth of an element of another namespace being passed over

  auto begin = [&](XmlElement& element) -> std::expected<void, std::string> {
    if (++elements > limits.max_record_elements) return fail("a record with too many elements");
    element.name = LocalName();
    if (xmlTextReaderHasAttributes(r) == 1) {
      while (xmlTextReaderMoveToNextAttribute(r) == 1) {
        if (xmlTextReaderConstNamespaceUri(r) != nullptr) continue;  // xmlns and prefixed ones
        element.attributes.emplace_back(view(xmlTextReaderConstLocalName(r)),
                                        view(xmlTextReaderConstValue(r)));
      }
      // Back from the last attribute to the element, since the check for an empty element below
      // asks about the current node.
      xmlTextReaderMoveToElement(r);
    }
    // An empty element has no end node that would pop it, so it is never pushed; an empty root
    // thus skips the loop altogether.
    if (xmlTextReaderIsEmptyElement(r) != 1) open.push_back(&element);
    return {};
  };
  if (auto started = begin(root); !started) return std::unexpected(started.error());

  while (!open.empty()) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return fail("not well-formed XML");
    const int type = xmlTextReaderNodeType(r);
    const int depth = xmlTextReaderDepth(r);
    if (skipped_from >= 0) {
      // The depth finds the matching end tag: for a skipped element at depth 4, the end of its
      // child at 5 is passed over and the end at 4 resumes reading. Everything inside is dropped,
      // even elements of the wanted namespace.
      if (type == XML_READER_TYPE_END_ELEMENT && depth == skipped_from) skipped_from = -1;
      continue;
    }
    switch (type) {
      case XML_READER_TYPE_ELEMENT: {
        if (NamespaceUri() != namespace_uri) {
          // An empty element brings no end node; waiting for one would swallow what follows it.
          if (xmlTextReaderIsEmptyElement(r) != 1) skipped_from = depth;
          break;
        }
        XmlElement& child = open.back()->children.emplace_back();
        if (auto started = begin(child); !started) return std::unexpected(started.error());
        break;
      }
      case XML_READER_TYPE_END_ELEMENT:
        // Trimmed only at the end tag, since a text may come in pieces and blanks between them
        // belong to it.
        open.back()->text = std::string(TrimBlanks(open.back()->text));
        open.pop_back();
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: {
        std::string& text = open.back()->text;
        text += view(xmlTextReaderConstValue(r));
        // Adds up all text directly inside this element, even around its children, while
        // CheckXmlShape starts anew at each tag: 5 bytes, an empty child and 5 more count as 10
        // here but as 5 and 5 there.
        if (text.size() > limits.max_text_bytes) return fail("a text longer than the limit");
        break;
      }
      default:
        break;
    }
  }
  return root;
}

}  // namespace talerwerk::import
