/*
 * Checks that a byte image is a whole ELF shared object for the machine this program was built
 * for. The checks run in this order: magic, class and byte order, type, machine, then every
 * program header's file range, then the section header table's range. The first failing check
 * returns its message in Ukrainian. Cut phrases the message for a part that would reach past the
 * file's end. An empty string means every check passed.
 */
#include "platform/elf_image.h"

#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>

namespace platform::elf {

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#else
// On other architectures the machine field is not compared.
constexpr int kMachine = -1;  // not checked
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kData = ELFDATA2LSB;
#else
constexpr unsigned char kData = ELFDATA2MSB;
#endif

// The class follows the pointer size of this build.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

// offset + length within size, without overflow.
bool Inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  // Testing length against size - offset after offset <= size avoids overflow in the sum. An
  // offset of 2^64-8 with length 16 would otherwise wrap to 8 and pass.
  return offset <= size && length <= size - offset;
}

std::string Cut(std::uint64_t end, std::uint64_t size) {
  return "файл обрізано: його частина мала б тягнутися до байта " + std::to_string(end) + ", а файл має лише " +
         std::to_string(size) + " байт";
}

}  // namespace

std::string SharedObjectProblem(std::string_view image) {
  const std::uint64_t size = image.size();
  if (size < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return "це не бібліотека (не файл ELF)";
  if (static_cast<unsigned char>(image[EI_CLASS]) != kClass || static_cast<unsigned char>(image[EI_DATA]) != kData)
    return "бібліотеку зібрано для іншої архітектури";
  ElfW(Ehdr) header;
  if (size < sizeof header) return Cut(sizeof header, size);
  // The header is copied into a local because the image may not be aligned for ElfW(Ehdr).
  std::memcpy(&header, image.data(), sizeof header);
  if (header.e_type != ET_DYN) return "це не динамічна бібліотека (тип ELF " + std::to_string(header.e_type) + ")";
  if (kMachine >= 0 && header.e_machine != kMachine)
    return "бібліотеку зібрано для іншої архітектури (машина ELF " + std::to_string(header.e_machine) + ")";
  // The entry size must equal the struct size so that each copy below reads exactly one entry.
  if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr))) return "у бібліотеці немає таблиці сегментів";

  // Both factors are 16-bit, so the product cannot overflow 64 bits.
  const std::uint64_t table = static_cast<std::uint64_t>(header.e_phnum) * header.e_phentsize;
  if (!Inside(header.e_phoff, table, size)) return Cut(header.e_phoff + table, size);
  bool loadable = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    std::memcpy(&segment, image.data() + header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize,
                sizeof segment);
    if (segment.p_type == PT_LOAD) loadable = true;
    // A segment with no file bytes has nothing to check for truncation, though a PT_LOAD one still
    // counts as loadable.
    if (segment.p_filesz == 0) continue;
    if (!Inside(segment.p_offset, segment.p_filesz, size)) return Cut(segment.p_offset + segment.p_filesz, size);
    if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz)
      return "таблиця сегментів бібліотеки пошкоджена";
  }
  if (!loadable) return "у бібліотеці немає сегментів для завантаження";
  // Sections are not mapped, but a table past the end is the same cut.
  if (header.e_shnum != 0) {
    // Only the table's byte range is checked here, not its entry size.
    const std::uint64_t sections = static_cast<std::uint64_t>(header.e_shnum) * header.e_shentsize;
    if (!Inside(header.e_shoff, sections, size)) return Cut(header.e_shoff + sections, size);
  }
  return {};
}

}  // namespace platform::elf
