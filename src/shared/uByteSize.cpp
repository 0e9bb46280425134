/*
 * Formats a byte count in 1024-steps with Ukrainian unit names, keeping one comma decimal below 10
 * in any unit above bytes.
 */
#include "shared/uByteSize.h"

#include <array>
#include <cstdio>

namespace shared {

std::string FormatByteSize(std::uint64_t bytes) {
  static constexpr std::array<const char*, 5> kUnits = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  // 500 gives "500 Б"; 1536 gives 1.5 КБ, printed "1,5 КБ"; 20480 gives 20.0 КБ, printed "20 КБ".
  if (unit == 0 || value >= 10.0) {
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    for (char* c = text; *c != '\0'; ++c) {
      if (*c == '.') *c = ',';  // Ukrainian decimal comma
    }
  }
  // 1023.6 KB rounds up to "1024 КБ": say "1,0 МБ" instead.
  if (unit + 1 < kUnits.size() && value >= 1023.5) return FormatByteSize(bytes + 1);
  return text;
}

}  // namespace shared
