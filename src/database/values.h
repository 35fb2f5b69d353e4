#pragma once
// Bound parameters and result rows, as every engine takes and gives them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "models/time.h"

namespace talerwerk::db {

// One bound parameter. Times bind as their stored text (with their offset),
// truth values as 0/1, an empty optional as NULL.
class Value {
 public:
  using Storage = std::variant<std::nullptr_t, int64_t, double, std::string>;
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(int v) : v_(int64_t{v}) {}
  Value(int64_t v) : v_(v) {}
  Value(uint64_t v) : v_(static_cast<int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(int64_t{v ? 1 : 0}) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const std::string& v) : v_(v) {}
  Value(const Time& t);
  template <class T>
  Value(const std::optional<T>& o) : v_(o.has_value() ? Value(*o).v_ : Storage(nullptr)) {}
  const Storage& Stored() const { return v_; }

 private:
  Storage v_;
};
using Values = std::vector<Value>;

// The storage class of one value, as the engine keeps it.
enum class StorageClass { Integer, Real, Text, Blob, Null };

// The columns of the current result row, as an engine reads them.
class RowSource {
 public:
  virtual int ColumnCount() const = 0;
  virtual StorageClass ColumnType(int col) const = 0;
  virtual int64_t Int(int col) const = 0;
  virtual double Real(int col) const = 0;
  virtual std::string_view TextView(int col) const = 0;  // valid until the next row

 protected:
  ~RowSource() = default;
};

// The current row of a query, read by column index.
class Row {
 public:
  explicit Row(const RowSource& source) : source_(source) {}
  int ColumnCount() const { return source_.ColumnCount(); }
  StorageClass ColumnType(int col) const { return source_.ColumnType(col); }
  bool IsNull(int col) const { return ColumnType(col) == StorageClass::Null; }
  int64_t Int(int col) const { return source_.Int(col); }
  uint64_t Id(int col) const { return static_cast<uint64_t>(Int(col)); }
  double Real(int col) const { return source_.Real(col); }
  std::string Text(int col) const { return std::string(TextView(col)); }
  std::string_view TextView(int col) const { return source_.TextView(col); }
  bool Bool(int col) const;
  std::optional<int64_t> OptInt(int col) const;
  std::optional<uint64_t> OptId(int col) const;
  // A datetime column: TEXT by the stored forms, INTEGER as a Unix time,
  // anything unreadable as the zero time.
  Time TimeAt(int col) const;
  std::optional<Time> OptTime(int col) const;

 private:
  const RowSource& source_;
};

using RowFn = std::function<void(const Row&)>;

}  // namespace talerwerk::db
