/*
 * Checks platform::elf::SharedObjectProblem, which returns an empty string for a shared library
 * this machine can load and otherwise a message naming the problem. The built
 * libtvx_update_false.so is read whole and then either cut short or altered in a single byte. Each
 * change must produce a nonempty message that contains the expected text.
 */
#include "platform/elf_image.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstddef>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string Library() { return testsupport::ReadFile(std::string(TVX_BIN_DIR) + "/libtvx_update_false.so"); }

}  // namespace

TEST(ElfImage, AWholeLibraryPasses) {
  const std::string image = Library();
  // Guards the cut sizes below, because the fixed cuts up to 4000 bytes must all fall short of the
  // whole file.
  ASSERT_GT(image.size(), 8000u);
  EXPECT_EQ(platform::elf::SharedObjectProblem(image), "");
}

// However short the cut, the library is refused before the loader maps it.
TEST(ElfImage, ALibraryCutShortAnywhereIsRefused) {
  const std::string image = Library();
  // The cuts land inside the identification bytes, at EI_NIDENT, one byte short of and exactly at
  // 64 (the size of a 64-bit ELF header), deep in the file, and one byte before its end, so even
  // cuts that leave the whole header must be refused.
  for (const std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{EI_NIDENT}, std::size_t{63},
                                 std::size_t{64}, std::size_t{500}, std::size_t{4000}, image.size() / 2,
                                 image.size() - 1}) {
    const std::string problem = platform::elf::SharedObjectProblem(std::string_view(image).substr(0, size));
    EXPECT_NE(problem, "") << size << " bytes";
  }
  EXPECT_NE(platform::elf::SharedObjectProblem(image.substr(0, 4000)).find("файл обрізано"), std::string::npos);
}

TEST(ElfImage, AnythingButALibraryForThisMachineIsRefused) {
  static const struct {
    const char* name;
    std::size_t at;
    unsigned char value;
    const char* problem;
  } cases[] = {  // single bytes: this machine's fields are little-endian
      {"not ELF", 1, 'X', "це не бібліотека"},
      {"other class", EI_CLASS, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64, "іншої архітектури"},
      {"other byte order", EI_DATA, 0, "іншої архітектури"},  // flipped below
      {"a program, not a library", offsetof(ElfW(Ehdr), e_type), ET_EXEC, "не динамічна бібліотека"},
      {"other machine", offsetof(ElfW(Ehdr), e_machine), EM_SPARC, "іншої архітектури"},
  };
  for (const auto& c : cases) {
    std::string image = Library();
    if (c.at == EI_DATA) {
      // The byte order is swapped whichever way the library has it, rather than being set to a
      // fixed value.
      image[c.at] = static_cast<char>(image[c.at] == ELFDATA2LSB ? ELFDATA2MSB : ELFDATA2LSB);
    } else {
      image[c.at] = static_cast<char>(c.value);
    }
    const std::string problem = platform::elf::SharedObjectProblem(image);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
  }
}
