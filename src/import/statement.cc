#include "import/statement.h"

#include "import/camt_reader.h"
#include "import/csv_reader.h"

namespace talerwerk::import {

ReadResult ReadStatement(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected("file larger than 8 MiB");
  std::string_view head = bytes;
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<') return ReadCamt053(bytes);
  return ReadBankCsv(bytes);
}

}  // namespace talerwerk::import
