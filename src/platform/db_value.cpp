/*
 * Converts the database value variant to text, integer or double on request. The private helpers
 * give numbers a textual form and parse them back. DoubleText and ParseDouble use the same NaN,
 * Infinity and -Infinity spellings, so a double written by AsString parses back through AsDouble
 * of text. Conversions that cannot hold the value throw Error rather than truncate.
 */
#include "platform/db_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/db_error.h"

namespace platform::db {

namespace {

std::string DoubleText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  // With no precision given, to_chars writes the shortest form that round-trips, e.g. 0.1 gives
  // "0.1" and 1e20 gives "1e+20".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, end);
}

// Only spaces are trimmed, not tabs. One '+' is allowed because from_chars rejects it. " +42 "
// parses as 42. "4 2", "" and values outside int64 (result_out_of_range) give false.
bool ParseInt(std::string_view text, std::int64_t& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

bool ParseDouble(std::string_view text, double& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The special words are matched exactly, after trimming, in the spellings DoubleText writes.
  if (text == "NaN") {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (text == "Infinity" || text == "-Infinity") {
    out = text.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole trimmed text must be consumed, so "1.5x" fails.
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

}  // namespace

std::string Value::AsString() const {
  switch (GetKind()) {
    case Kind::Null:
      return {};
    case Kind::Integer:
      return std::to_string(std::get<std::int64_t>(v_));
    case Kind::Double:
      return DoubleText(std::get<double>(v_));
    case Kind::Text:
      return std::get<std::string>(v_);
    case Kind::Bytes:
      return std::get<Bytes>(v_).data;
  }
  return {};
}

std::int64_t Value::AsInt() const {
  switch (GetKind()) {
    case Kind::Null:
      return 0;
    case Kind::Integer:
      return std::get<std::int64_t>(v_);
    case Kind::Double: {
      // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      double d = std::round(std::get<double>(v_));
      // 2^63 is exactly representable; anything at or beyond it does not fit.
      if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        // The message shows the value before rounding.
        throw Error("The number " + DoubleText(std::get<double>(v_)) + " does not fit an integer");
      }
      return static_cast<std::int64_t>(d);
    }
    case Kind::Text: {
      std::int64_t out = 0;
      // Text must hold an integer: "3.0" throws even though AsDouble would accept it.
      if (ParseInt(std::get<std::string>(v_), out)) return out;
      throw Error("'" + std::get<std::string>(v_) + "' is not an integer");
    }
    case Kind::Bytes:
      break;
  }
  // Bytes breaks out of the switch to reach this shared throw.
  throw Error("A bytes value is not an integer");
}

double Value::AsDouble() const {
  switch (GetKind()) {
    case Kind::Null:
      return 0;
    case Kind::Integer:
      // Integers beyond 2^53 in magnitude may lose low digits here.
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Kind::Double:
      return std::get<double>(v_);
    case Kind::Text: {
      double out = 0;
      if (ParseDouble(std::get<std::string>(v_), out)) return out;
      throw Error("'" + std::get<std::string>(v_) + "' is not a number");
    }
    case Kind::Bytes:
      break;
  }
  throw Error("A bytes value is not a number");
}

}  // namespace platform::db
