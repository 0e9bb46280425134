/*
 * Reads the patch archive's flat entry list and turns it into the version directories newer than
 * the installed version, refusing the whole package on a bad name, a file without an extension, a
 * malformed version directory name or directories out of version order. Parse takes the directory
 * level, installed version and service-script test from the IPriorityChecker, and any Exclude
 * calls must come before it. The same file reads and compares version numbers. It also derives the
 * archive password from the package password, and both that password and the patch-parameter key
 * are built with the build's key offset. The patch parameters are enciphered with a traditional
 * PKWARE cipher keyed from a random nonce and sealed with a CRC-32 of the plain text.
 */
#include "tarvix/cParseArchiv.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <cstdint>
#include <random>
#include <string_view>

#include "platform/encoding.h"
#include "platform/zip_archive.h"
#include "shared/uAssert.h"
#include "tarvix/cPackageCheck.h"

#ifndef TARVIX_ARCHIVE_KEY_OFFSET
#error "TARVIX_ARCHIVE_KEY_OFFSET must be set by the build"
#endif
// With an offset of 0 each wrapping byte would equal the character it wraps. Values from 256 up
// would only repeat smaller offsets modulo 256.
static_assert(TARVIX_ARCHIVE_KEY_OFFSET > 0 && TARVIX_ARCHIVE_KEY_OFFSET < 256,
              "the archive key offset is a byte value 1..255");

namespace tarvix {

using shared::Assert;

std::string UpperText(const std::string& text) { return platform::encoding::UpperUtf8(text); }

TcParseArchiv::TcParseArchiv(const platform::zip::Reader* zip, IPriorityChecker* checker)
    : zip_(zip), checker_(checker) {
  Assert(zip_ != nullptr, "TcParseArchiv.Create: no archive\r\n");
  Assert(checker_ != nullptr, "TcParseArchiv.Create: no priority checker\r\n");
}

void TcParseArchiv::Exclude(const std::string& name) { excluded_.push_back(UpperText(name)); }

void TcParseArchiv::Parse(TVersionDirList& result) {
  result.clear();
  TVersionDirList found;
  const int level = checker_->GetVersionDirLevel();
  const std::string current = checker_->GetCurrentVersion();

  // Version directories in the order of their first entry, with their versions: the bookkeeping
  // records each directory's version in turn, so a lower one may not follow a higher one.
  std::vector<std::pair<std::string, std::string>> seen;

  for (const auto& entry : zip_->Entries()) {
    const std::string fullName = UpperText(entry.fullName());
    CheckEntryName(entry.storedName);
    // Directory entries still have their names checked above, but they carry no file to run.
    if (entry.fileName.empty() && !fullName.empty() && fullName.back() == '\\') continue;

    if (checker_->IsServiceScript(entry.fileName)) {
      warnings_.push_back("Файл \"" + fullName +
                          "\" пропущено: це службовий скрипт, вбудований у програму оновлення");
      continue;
    }
    // Both sides are upper-cased, so an exclusion matches regardless of letter case.
    if (std::find(excluded_.begin(), excluded_.end(), fullName) != excluded_.end()) continue;

    // The version directory is the level-th component; the rest is what follows it.
    std::size_t start = 0, cut = std::string::npos;
    for (int i = 0; i < level; ++i) {
      cut = fullName.find('\\', i == 0 ? 0 : cut + 1);
      if (cut == std::string::npos) break;
      if (i < level - 1) start = cut + 1;
    }
    // A level of 0 or less skips the loop, leaves cut at npos and so refuses every entry.
    Assert(level > 0 && cut != std::string::npos,
           "Файл \"" + fullName + "\" лежить поза директоріями версій патча\r\n");
    const std::string versionDir = fullName.substr(start, cut - start);
    const std::string rest = fullName.substr(cut + 1);
    Assert(!versionDir.empty(), "Порожня назва директорії версії у \"" + fullName + "\"\r\n");
    Assert(!rest.empty(), "Порожній шлях файлу у \"" + fullName + "\"\r\n");
    // Files run by the executor of their extension; a file without one has none.
    const std::size_t dot = entry.fileName.rfind('.');
    Assert(dot != std::string::npos && dot + 1 < entry.fileName.size(),
           "Файл \"" + fullName + "\" не має розширення\r\n");

    const std::string version = CheckedVersionOfDirectory(versionDir);
    // Order is judged only at a directory's first entry. Its later entries may follow other
    // directories' entries.
    if (std::none_of(seen.begin(), seen.end(), [&](const auto& p) { return p.first == versionDir; })) {
      if (!seen.empty()) {
        Assert(CompareVersions(seen.back().second, version) < 0, "Директорія версії \"" + versionDir +
                                                                     "\" розташована в пакеті після \"" +
                                                                     seen.back().first + "\", а її версія не вища\r\n");
      }
      seen.emplace_back(versionDir, version);
    }

    // Old directories are skipped only after all checks, so a malformed directory that is never
    // run still refuses the package.
    if (CompareVersions(current, version) >= 0) continue;
    auto it = std::find_if(found.begin(), found.end(), [&](const auto& p) { return p.first == versionDir; });
    if (it == found.end()) {
      auto container = std::make_unique<TcVersionFileContainer>(checker_);
      container->SetName(versionDir);
      found.emplace_back(versionDir, std::move(container));
      it = found.end() - 1;
    }
    it->second->AddFile(rest, entry.index);
  }
  // found is assigned only on success, so a throw anywhere above leaves result as cleared at the
  // start.
  result = std::move(found);
}

std::string VersionOfDirectory(const std::string& dirName) {
  const auto dot = dirName.find('.');
  Assert(dot != std::string::npos, "Назва директорії \"" + dirName + "\" не містить номера версії\r\n");
  std::size_t begin = dot;
  while (begin > 0 && dirName[begin - 1] >= '0' && dirName[begin - 1] <= '9') --begin;
  return dirName.substr(begin);
}

std::string CheckedVersionOfDirectory(const std::string& dirName) {
  const std::string version = VersionOfDirectory(dirName);
  int components = 0;
  bool valid = true;
  std::size_t start = 0;
  // The condition "<= size" makes a trailing dot yield one more, empty component, which is then
  // refused. For "2.0.1." that gives five components.
  while (valid && start <= version.size()) {
    std::size_t cut = version.find('.', start);
    if (cut == std::string::npos) cut = version.size();
    const std::string part = version.substr(start, cut - start);
    ++components;
    // CompareVersions reads each component as a 32-bit integer; a longer one would read as 0.
    valid = !part.empty() && part.size() <= 10 &&
            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            std::stoll(part) <= INT_MAX;
    start = cut + 1;
  }
  Assert(valid && components == 4, "Назва директорії версії \"" + dirName +
                                       "\" має закінчуватися номером версії з чотирьох чисел від 0 до " +
                                       std::to_string(INT_MAX) + ", наприклад UPD2.0.1.4\r\n");
  return version;
}

namespace {

// Decimal integer in the 32-bit range with an optional sign, or nothing.
bool TryParseInt(const std::string& text, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  // A sign is only allowed first. A sign alone, or empty text, is refused by the next test.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    // The loop allows INT_MAX+1 so that "-2147483648" passes. For "2147483648" the check on the
    // next lines refuses it, since that value is only valid when negative.
    if (v > static_cast<std::int64_t>(INT_MAX) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = v;
  return true;
}

std::int64_t ComponentOrZero(const std::string& text) {
  std::int64_t v = 0;
  return TryParseInt(text, v) ? v : 0;
}

std::int64_t ComponentOrError(const std::string& text) {
  std::int64_t v = 0;
  if (!TryParseInt(text, v)) throw shared::EConvertError("'" + text + "' is not a valid integer value");
  return v;
}

// Takes the leading component off a version text that still holds a dot.
std::string TakeComponent(std::string& text) {
  const auto dot = text.find('.');
  std::string head = text.substr(0, dot);
  text.erase(0, dot + 1);
  return head;
}

// Two 32-bit components can differ by more than an int holds, as with INT_MAX minus INT_MIN, so
// the result is clamped.
int ClampToInt(std::int64_t diff) {
  return diff < INT_MIN ? INT_MIN : diff > INT_MAX ? INT_MAX : static_cast<int>(diff);
}

}  // namespace

int CompareVersions(const std::string& a, const std::string& b) {
  std::string restA = a, restB = b;
  while (restA.find('.') != std::string::npos && restB.find('.') != std::string::npos) {
    const std::int64_t na = ComponentOrZero(TakeComponent(restA));
    const std::int64_t nb = ComponentOrZero(TakeComponent(restB));
    if (na != nb) return ClampToInt(na - nb);
  }
  auto last = [](std::string& rest) {
    return rest.find('.') != std::string::npos ? ComponentOrZero(TakeComponent(rest)) : ComponentOrError(rest);
  };
  const std::int64_t na = last(restA);
  const std::int64_t nb = last(restB);
  return ClampToInt(na - nb);
}

int ArchiveKeyOffset() { return TARVIX_ARCHIVE_KEY_OFFSET; }

std::string DeriveArchivePassword(const std::string& packagePassword) {
  const int k = ArchiveKeyOffset();
  std::string prefix;
  // Only the characters at even indices are wrapped, each inside the previous ones. For "abc", the
  // prefix is (c+k)(a+k)(a−k)(c−k), and the password follows it unchanged.
  for (std::size_t i = 0; i < packagePassword.size(); i += 2) {
    const int c = static_cast<unsigned char>(packagePassword[i]);
    const char before = static_cast<char>((c + k) % 256);
    const char after = static_cast<char>((c - k + 256) % 256);
    // A zero byte would end the password early inside the ZIP library.
    Assert(before != '\0' && after != '\0',
           "Пароль пакета містить символ, з якого не можна утворити пароль архіву\r\n");
    prefix = before + prefix + after;
  }
  return prefix + packagePassword;
}

namespace {

void WipeText(std::string& secret) noexcept {
  // The bytes are overwritten before clear, because clear alone only resets the length and leaves
  // the secret in the buffer.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// Traditional PKWARE encryption, the cipher of the archive's entries, over a byte string.
class TPkwareCipher {
 public:
  // Both key derivations feed every key byte through Update, starting from the fixed initial keys.
  explicit TPkwareCipher(std::string_view key) {
    for (const char c : key) Update(static_cast<std::uint8_t>(c));
  }
  // Enciphering and deciphering update the keys with the plain byte, so they mirror each other.
  // Bytes must go through in the same order on both sides.
  std::uint8_t Encipher(std::uint8_t plain) {
    const std::uint8_t out = plain ^ StreamByte();
    Update(plain);
    return out;
  }
  std::uint8_t Decipher(std::uint8_t cipher) {
    const std::uint8_t plain = cipher ^ StreamByte();
    Update(plain);
    return plain;
  }
  static std::uint32_t Crc(std::uint32_t crc, std::uint8_t byte) { return Table()[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

 private:
  static const std::array<std::uint32_t, 256>& Table() {
    static const std::array<std::uint32_t, 256> table = [] {
      std::array<std::uint32_t, 256> t{};
      for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
      }
      return t;
    }();
    return table;
  }
  std::uint8_t StreamByte() const {
    const std::uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
  }
  void Update(std::uint8_t plain) {
    keys_[0] = Crc(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
  }
  std::uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

constexpr std::string_view kParamsMagic = "TVXPARAMS1";
constexpr std::size_t kParamsNonce = 16;

// The key of a params text: the nonce wrapped as the package password is, with the build's offset.
std::string ParamsKey(std::string_view nonce) {
  const int k = ArchiveKeyOffset();
  std::string key;
  for (std::size_t i = 0; i < nonce.size(); ++i) {
    const int c = static_cast<unsigned char>(nonce[i]);
    key = static_cast<char>((c + k + static_cast<int>(i)) % 256) + key + static_cast<char>((c - k + 256) % 256);
  }
  return key;
}

// This is CRC-32 with the register preset to all ones and the result inverted.
std::uint32_t Checksum(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) crc = TPkwareCipher::Crc(crc, static_cast<std::uint8_t>(c));
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace

// The layout is the magic, then the 16-byte nonce in clear, then the enciphered text, then its
// enciphered CRC with the low byte first.
std::string EncipherPatchParams(const std::string& text) {
  std::string nonce(kParamsNonce, '\0');
  std::random_device random;
  // Only the low byte of each random_device draw is kept.
  for (char& c : nonce) c = static_cast<char>(random() & 0xFF);
  std::string key = ParamsKey(nonce);
  TPkwareCipher cipher(key);
  // The cipher keeps only its three running keys, so the key text can be wiped at once.
  WipeText(key);
  std::string out(kParamsMagic);
  out += nonce;
  const std::uint32_t crc = Checksum(text);
  for (const char c : text) out += static_cast<char>(cipher.Encipher(static_cast<std::uint8_t>(c)));
  for (int i = 0; i < 4; ++i) out += static_cast<char>(cipher.Encipher(static_cast<std::uint8_t>(crc >> (8 * i))));
  return out;
}

bool IsEncipheredPatchParams(const std::string& payload) {
  // The minimum is 10+16+4=30 bytes: magic, nonce and CRC with an empty text.
  return payload.size() >= kParamsMagic.size() + kParamsNonce + 4 &&
         payload.compare(0, kParamsMagic.size(), kParamsMagic) == 0;
}

std::string DecipherPatchParams(const std::string& payload) {
  Assert(IsEncipheredPatchParams(payload), "Параметри патча пошкоджено\r\n");
  std::string key = ParamsKey(std::string_view(payload).substr(kParamsMagic.size(), kParamsNonce));
  TPkwareCipher cipher(key);
  WipeText(key);
  std::string text;
  const std::size_t begin = kParamsMagic.size() + kParamsNonce;
  text.reserve(payload.size() - begin);
  for (std::size_t i = begin; i < payload.size(); ++i)
    text += static_cast<char>(cipher.Decipher(static_cast<std::uint8_t>(payload[i])));
  std::uint32_t crc = 0;
  // The last four deciphered bytes rebuild the CRC low byte first, mirroring how
  // EncipherPatchParams appends it.
  for (int i = 0; i < 4; ++i) crc |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[text.size() - 4 + i])) << (8 * i);
  text.resize(text.size() - 4);
  // On a mismatch the deciphered bytes are wiped before the throw, so no partly wrong text stays
  // in memory.
  if (Checksum(text) != crc) {
    WipeText(text);
    Assert(false, "Параметри патча пошкоджено\r\n");
  }
  return text;
}

}  // namespace tarvix
