#pragma once
// Sizes as an operator reads them: "81 МБ", "1,4 ГБ".

#include <cstdint>
#include <string>

namespace shared {

// Bytes in the largest unit (Б, КБ, МБ, ГБ, ТБ; 1024 each) that keeps the number at least 1;
// one decimal (comma) below 10, none above.
std::string FormatByteSize(std::uint64_t bytes);

}  // namespace shared
