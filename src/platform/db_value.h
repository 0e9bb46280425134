#pragma once
// A database value: null, integer, double, text (UTF-8) or bytes (bytea).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace platform::db {

// Raw bytes, bound and read as bytea.
struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

class Value {
 public:
  enum class Kind { Null, Integer, Double, Text, Bytes };

  Value() = default;
  Value(std::nullptr_t) {}
  template <std::integral T>
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(Bytes v) : v_(std::move(v)) {}

  Kind GetKind() const { return static_cast<Kind>(v_.index()); }
  bool IsNull() const { return GetKind() == Kind::Null; }

  // Null gives "", a number its shortest round-trip decimal form (with '.'), bytes their raw content.
  std::string AsString() const;
  // Null gives 0, a double is rounded to the nearest integer, text must hold an integer;
  // anything else (or out of range) throws Error.
  std::int64_t AsInt() const;
  // Null gives 0; text must hold a number, else Error.
  double AsDouble() const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string, Bytes> v_;
};

}  // namespace platform::db
