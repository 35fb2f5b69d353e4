// CAMT.052, 053 and 054 files: any bytes read without fault, and every entry read
// is a sound one (see statement_checks.h). The XML reader under tight limits
// hands out nothing beyond them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "import/camt_reader.h"
#include "import/xml_reader.h"
#include "statement_checks.h"

namespace {

using talerwerk::import::XmlElement;

// Recurses over the whole subtree, with depth counted from 1 at the document root, so each child
// is checked one level below its parent.
void checkElement(const XmlElement& e, const talerwerk::import::XmlLimits& limits,
                  std::size_t depth) {
  FUZZ_CHECK(e.attributes.size() <= limits.max_attributes);
  FUZZ_CHECK(e.text.size() <= limits.max_text_bytes);
  FUZZ_CHECK(depth <= limits.max_depth);
  for (const XmlElement& c : e.children) checkElement(c, limits, depth + 1);
}

void readTightly(std::string_view input) {
  // Low enough for very short inputs to reach: five nested one-letter tags already go past
  // max_depth.
  const talerwerk::import::XmlLimits limits{.max_attributes = 3,
                                            .max_depth = 4,
                                            .max_text_bytes = 16,
                                            .max_namespace_declarations = 2,
                                            .max_record_elements = 8};
  auto reader = talerwerk::import::XmlReader::Open(input, limits);
  if (!reader) return;
  while (true) {
    auto next = reader->NextElement();
    // A reader error and an empty result both just end the run, since malformed input is expected
    // here.
    if (!next || !*next) return;
    // Strictly less, because the element itself sits one level deeper: Depth() 3 gives depth 4,
    // still allowed, but a child of it would fail at 5.
    FUZZ_CHECK(reader->Depth() < static_cast<int>(limits.max_depth));
    const std::size_t depth = static_cast<std::size_t>(reader->Depth()) + 1;
    const std::string ns(reader->NamespaceUri());
    auto element = reader->ReadElement(ns);
    if (!element) return;
    checkElement(*element, limits, depth);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckStatement(talerwerk::import::ReadCamt(input));
  // Runs whatever ReadCamt returned, so input it rejects still exercises the XML limits.
  readTightly(input);
  return 0;
}
