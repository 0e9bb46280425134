/*
 * Tests the zip Reader and Writer, the PackFiles helper and the threaded writer used for archives
 * without password. Helpers build the inputs: repeatable random bytes, compressible text, and raw
 * archives made directly with libzip so that names are stored unaltered. Another helper gives a
 * sorted folder listing, which proves that no temporary or partial file is left behind. The Writer
 * tests follow its life: adding entries, an optional password, a single Commit and replacement of
 * the target. The Reader tests follow its own: opening from a file or memory, setting a password,
 * reading, finding, testing and extracting, including wrong passwords, damage, hostile names, size
 * limits, progress and cancel.
 */
#include "platform/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/zip_parallel_writer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zip = platform::zip;
using platform::zip::detail::kChunkBytes;
using testsupport::ReadFile;
using testsupport::TempDir;

// ---------------------------------------------------------------------------------------------
// helpers

std::string RandomBytes(std::size_t n, unsigned seed) {
  // A fixed seed makes the bytes repeatable, so a test can rebuild the same content to compare, as
  // the callers with seed 7 do.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

std::string TextBytes(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "line " + std::to_string(s.size()) + " of a compressible text file\n";
  s.resize(n);
  return s;
}

// Every byte value 1..255 once, not valid UTF-8.
std::string AllBytesPassword() {
  std::string s;
  // Counting down from 255 to 1 leaves out the zero byte, which SetPassword refuses, and gives 255
  // bytes.
  for (int b = 255; b >= 1; --b) s += static_cast<char>(b);
  return s;
}

// Stand-in for the product's password derivation (each byte moved by an offset, staying
// within 1..255): what matters here is that the plain password is a different one.
std::string Derive(const std::string& plain, int offset = 7) {
  std::string out(plain);
  // Maps 1..255 onto 1..255 cyclically. With offset 7, byte 1 becomes 8, byte 250 becomes
  // (249+7)%255+1 = 2 and byte 255 becomes 7, so no zero byte appears.
  for (auto& c : out) c = static_cast<char>((static_cast<unsigned char>(c) - 1 + offset) % 255 + 1);
  return out;
}

// Builds an archive through libzip directly, with names stored exactly as given (the Writer
// normalises and refuses hostile names). Returns the path.
struct RawEntry {
  std::string name;
  std::string data;
  bool dir = false;  // zip_dir_add (libzip appends "/")
};

std::string CraftArchive(const std::string& path, const std::vector<RawEntry>& entries) {
  int code = 0;
  // ZIP_TRUNCATE discards any archive already at the path. Nothing is written to disk before
  // zip_close.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    if (e.dir) {
      if (zip_dir_add(za, e.name.c_str(), 0) < 0) {
        zip_discard(za);
        throw std::runtime_error("zip_dir_add failed");
      }
      continue;
    }
    // The buffer source refers to the entry's data without taking ownership (freep 0), so the
    // entries vector must outlive zip_close, which reads from it.
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    if (!src || zip_file_add(za, e.name.c_str(), src, 0) < 0) {
      // When the add fails the source still belongs to the caller and is freed here. zip_discard
      // then drops the half-built archive without writing it.
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  // When zip_close fails the handle stays open, so it is discarded before throwing.
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
  return path;
}

// All regular files and folders below root, relative, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  // A missing root gives an empty list, which lets tests assert that a folder was never created.
  if (!fs::exists(root)) return out;
  for (const auto& it : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(it.path(), root).generic_string() + (it.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

struct Content {
  std::string name;
  std::string data;
};

std::vector<Content> SampleFiles() {
  std::string allBytes;
  // The 4096 bytes run through every byte value sixteen times.
  for (int i = 0; i < 4096; ++i) allBytes += static_cast<char>(i & 0xff);
  // The set covers an empty entry, a nested path, a text large enough to deflate well and
  // incompressible random data. The large text sits at entry index 4 once the directory comes
  // first.
  return {
      {"readme.txt", "hello, patch\n"},
      {"empty.dat", ""},
      {"bin/blob.bin", allBytes},
      {"big/deep/large.txt", TextBytes(1536 * 1024)},
      {"random.bin", RandomBytes(100 * 1024, 42)},
  };
}

// Offset of the data of the entry whose local header starts at headerOffset.
std::size_t DataOffset(const std::string& bytes, std::size_t headerOffset) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
  };
  EXPECT_EQ(bytes.compare(headerOffset, 4, "PK\x03\x04"), 0);
  // A local header is 30 fixed bytes followed by the name and the extra field, whose lengths are
  // the little-endian 16-bit values at 26 and 28. For example, a 15-byte name and no extra field
  // put the data at 45.
  return headerOffset + 30 + u16(headerOffset + 26) + u16(headerOffset + 28);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good());
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Round trip, table of password x source

struct RoundTripCase {
  const char* label;
  std::string password;
  bool inMemory;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class ZipRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ZipRoundTrip, WritesAndReadsBack) {
  const auto& param = GetParam();
  TempDir dir;
  const auto files = SampleFiles();
  const std::string archive = dir.str() + "/out.zip";
  // The file on disk is added under a backslash name, which checks that AddFile stores it with a
  // slash.
  const std::string onDisk = dir.write("src/settings.xml", "<settings/>");
  {
    zip::Writer writer(archive);
    writer.SetPassword(param.password);
    writer.AddDirectory("docs");
    for (const auto& f : files) writer.AddMemory(f.name, f.data);
    writer.AddFile(onDisk, "conf\\settings.xml");
    // Commit writes the archive, and the Writer's scope ends here so nothing of it is held while
    // reading.
    writer.Commit();
  }
  ASSERT_TRUE(fs::exists(archive));
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"out.zip", "src/", "src/settings.xml"}))
      << "no temporary files are left";

  zip::Reader reader;
  if (param.inMemory)
    reader.OpenMemory(ReadFile(archive));
  else
    reader.OpenFile(archive);
  reader.SetPassword(param.password);
  ASSERT_TRUE(reader.IsOpen());
  // An archive opened from memory reports an empty file name.
  EXPECT_EQ(reader.FileName(), param.inMemory ? std::string() : archive);

  const auto& entries = reader.Entries();
  // The directory comes first and the disk file last, so the sample files sit at indices 1 through
  // files.size().
  ASSERT_EQ(entries.size(), files.size() + 2);
  EXPECT_EQ(entries[0].storedName, "docs/");
  EXPECT_TRUE(entries[0].isDirectory());
  EXPECT_FALSE(entries[0].encrypted);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& e = entries[i + 1];
    SCOPED_TRACE(files[i].name);
    EXPECT_EQ(e.index, static_cast<int>(i + 1));
    EXPECT_EQ(e.storedName, files[i].name);
    EXPECT_EQ(e.size, files[i].data.size());
    // An entry is enciphered exactly when a non-empty password was set before it was added.
    EXPECT_EQ(e.encrypted, !param.password.empty());
    EXPECT_EQ(reader.ReadEntry(e.index), files[i].data);
    // A lookup by index and a lookup by name must give the same bytes.
    EXPECT_EQ(reader.ReadEntry(files[i].name), files[i].data);
  }
  const auto& large = entries[4];
  // Entry 4 is the 1.5 MiB text, which must pack to under a quarter of its size.
  EXPECT_LT(large.compressedSize, large.size / 4) << "entries are deflated";
  EXPECT_EQ(entries.back().storedName, "conf/settings.xml");
  // A backslash name finds the entry stored with a slash.
  EXPECT_EQ(reader.ReadEntry("conf\\settings.xml"), "<settings/>");

  // TestAll returns the names of failing entries, so an empty list means every entry passed.
  EXPECT_TRUE(reader.TestAll().empty());

  TempDir out;
  reader.ExtractAll(out.str());
  EXPECT_TRUE(fs::is_directory(out.path() / "docs"));
  for (const auto& f : files) EXPECT_EQ(ReadFile(out.str() + "/" + f.name), f.data) << f.name;
  EXPECT_EQ(ReadFile(out.str() + "/conf/settings.xml"), "<settings/>");
}

// The passwords cover every nonzero byte value, bytes that are not valid UTF-8, and UTF-8 text.
// Each is read both from a file and from memory.
INSTANTIATE_TEST_SUITE_P(Zip, ZipRoundTrip,
                         ::testing::Values(RoundTripCase{"PlainFile", "", false},
                                           RoundTripCase{"PlainMemory", "", true},
                                           RoundTripCase{"PasswordFile", "Sup3r-Secret!", false},
                                           RoundTripCase{"PasswordMemory", "Sup3r-Secret!", true},
                                           RoundTripCase{"BinaryPasswordFile", AllBytesPassword(), false},
                                           RoundTripCase{"BinaryPasswordMemory", "\x01\xff\x80\xc3(\x7f", true},
                                           RoundTripCase{"Utf8PasswordMemory", "p\xc3\xa4sswort", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Entries: path normalisation

// Why an archive does not open travels as data, so that the caller words it: the file and the
// system's reason, or what kind of damage libzip found.
TEST(ZipArchive, AnArchiveThatDoesNotOpenSaysWhy) {
  TempDir dir;
  // plain.zip exists but holds text, so the second open fails as damage and not as a system error.
  const std::string missing = dir.str() + "/none.zip", plain = dir.write("plain.zip", "not an archive\n");
  zip::Reader reader;
  try {
    reader.OpenFile(missing);
    FAIL() << "opened";
  } catch (const zip::Error& e) {
    // The path and errno travel in the exception apart from its message.
    EXPECT_EQ(e.path(), missing);
    EXPECT_EQ(e.errorNumber(), ENOENT);
  }
  try {
    reader.OpenFile(plain);
    FAIL() << "opened";
  } catch (const zip::DamagedArchive& e) {
    EXPECT_EQ(e.kind(), zip::DamagedArchive::Kind::NotZip);
  }
}

TEST(ZipArchive, EntriesSplitPathsWhateverTheStoredSeparator) {
  TempDir dir;
  const auto path = CraftArchive(dir.str() + "/raw.zip", {
                                                             {"top.txt", "1"},
                                                             {"a/b/c.txt", "2"},
                                                             {"a\\b\\d.txt", "3"},
                                                             {"mixed/sub\\e.txt", "4"},
                                                             {"dir", "", true},
                                                             {"win\\dir\\", ""},
                                                         });
  zip::Reader reader;
  reader.OpenFile(path);
  struct Expected {
    std::string stored, pathPart, fileName;
    bool dir;
  };
  // Every name is split at either separator, and pathPart is rebuilt with backslashes, each part
  // ending in one. A name ending in a separator is a directory with an empty fileName.
  const std::vector<Expected> expected = {
      {"top.txt", "", "top.txt", false},
      {"a/b/c.txt", "a\\b\\", "c.txt", false},
      {"a\\b\\d.txt", "a\\b\\", "d.txt", false},
      {"mixed/sub\\e.txt", "mixed\\sub\\", "e.txt", false},
      {"dir/", "dir\\", "", true},
      {"win\\dir\\", "win\\dir\\", "", true},
  };
  const auto& entries = reader.Entries();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].stored);
    EXPECT_EQ(entries[i].index, static_cast<int>(i));
    EXPECT_EQ(entries[i].storedName, expected[i].stored);
    EXPECT_EQ(entries[i].pathPart, expected[i].pathPart);
    EXPECT_EQ(entries[i].fileName, expected[i].fileName);
    EXPECT_EQ(entries[i].isDirectory(), expected[i].dir);
    EXPECT_EQ(entries[i].fullName(), expected[i].pathPart + expected[i].fileName);
    EXPECT_FALSE(entries[i].encrypted);
  }
  // A lookup with slashes finds the entry stored with backslashes.
  EXPECT_EQ(reader.ReadEntry("a/b/d.txt"), "3");

  // Extraction re-creates "\" paths as folders.
  TempDir out;
  reader.ExtractAll(out.str());
  // Every folder along each path is created, including empty ones for directory entries.
  EXPECT_EQ(Tree(out.path()),
            (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/b/d.txt", "dir/", "mixed/", "mixed/sub/",
                                      "mixed/sub/e.txt", "top.txt", "win/", "win/dir/"}));
}

TEST(ZipArchive, WriterStoresBackslashNamesWithSlashes) {
  TempDir dir;
  const std::string archive = dir.str() + "/w.zip";
  zip::Writer writer(archive);
  writer.AddDirectory("Scripts\\Sub");
  writer.AddMemory("Scripts\\Sub\\run.sql", "select 1;");
  writer.Commit();

  zip::Reader reader;
  reader.OpenFile(archive);
  ASSERT_EQ(reader.Entries().size(), 2u);
  // The Writer stores slashes, with a trailing one for the directory, while the Reader still
  // reports pathPart with backslashes.
  EXPECT_EQ(reader.Entries()[0].storedName, "Scripts/Sub/");
  EXPECT_EQ(reader.Entries()[0].pathPart, "Scripts\\Sub\\");
  EXPECT_TRUE(reader.Entries()[0].isDirectory());
  EXPECT_EQ(reader.Entries()[1].storedName, "Scripts/Sub/run.sql");
  EXPECT_EQ(reader.Entries()[1].pathPart, "Scripts\\Sub\\");
  EXPECT_EQ(reader.Entries()[1].fileName, "run.sql");
}

TEST(ZipArchive, WriterRefusesUnsafeNames) {
  TempDir dir;
  zip::Writer writer(dir.str() + "/w.zip");
  // Parent steps, absolute and drive paths, an empty name and a name ending in a separator are
  // each refused at the moment they are added.
  for (const std::string name : {"../x", "/etc/x", "a/../../x", "C:\\x", "", "dir/"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(writer.AddMemory(name, "x"), zip::Error);
  }
}

// ---------------------------------------------------------------------------------------------
// FindEntry

TEST(ZipArchive, FindEntryIgnoresCaseAndSeparator) {
  TempDir dir;
  const auto path = CraftArchive(dir.str() + "/raw.zip", {
                                                             {"Data/Sub/File.TXT", "1"},
                                                             {"Data\\Other.bin", "2"},
                                                             {"Data/Sub", "", true},
                                                         });
  zip::Reader reader;
  reader.OpenFile(path);
  const struct {
    std::string lookup;
    std::optional<int> index;
  } cases[] = {
      {"Data/Sub/File.TXT", 0},
      {"data\\sub\\file.txt", 0},
      {"DATA/SUB/FILE.TXT", 0},
      {"data/Sub\\fILE.txt", 0},
      {"data/other.BIN", 1},
      {"DATA\\OTHER.BIN", 1},
      {"data/sub/", 2},
      {"data\\sub\\", 2},
      {"data/sub/file", std::nullopt},
      {"sub/file.txt", std::nullopt},
      {"file.txt", std::nullopt},
      {"", std::nullopt},
  };
  // Only a whole-path match counts. A name missing its extension, a trailing part of the path, the
  // bare file name or an empty name finds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lookup);
    EXPECT_EQ(reader.FindEntry(c.lookup), c.index);
  }
  EXPECT_EQ(reader.ReadEntry("data\\SUB\\file.txt"), "1");
  // ReadEntry by a name that FindEntry cannot find throws.
  EXPECT_THROW(reader.ReadEntry("missing.txt"), zip::Error);
}

// ---------------------------------------------------------------------------------------------
// Passwords

std::string BuildEncrypted(const TempDir& dir, const std::string& password) {
  const std::string archive = dir.str() + "/enc.zip";
  zip::Writer writer(archive);
  writer.AddMemory("plain.txt", "not enciphered");  // before SetPassword
  // Only entries added after SetPassword are enciphered, so plain.txt stays readable whatever
  // password the reader sets.
  writer.SetPassword(password);
  writer.AddDirectory("sub");
  writer.AddMemory("sub/one.txt", TextBytes(5000));
  writer.AddMemory("two.bin", RandomBytes(3000, 7));
  // Not empty: with traditional PKWARE encryption only a check byte guards an empty entry,
  // so a wrong password gets through with a chance of about 1/256 there (the CRC of nothing
  // cannot tell). Entries with data fail on their CRC.
  writer.AddMemory("tiny.txt", "t");
  writer.Commit();
  return archive;
}

struct WrongPasswordCase {
  const char* label;
  std::string written;
  std::string tried;  // empty: no password set
};

void PrintTo(const WrongPasswordCase& c, std::ostream* os) { *os << c.label; }

class ZipWrongPassword : public ::testing::TestWithParam<WrongPasswordCase> {};

TEST_P(ZipWrongPassword, FailsOnReadAndInTestAll) {
  const auto& param = GetParam();
  TempDir dir;
  const auto archive = BuildEncrypted(dir, param.written);
  zip::Reader reader;
  reader.OpenFile(archive);
  // An empty tried password leaves the reader with no password at all.
  reader.SetPassword(param.tried);

  const auto& entries = reader.Entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_FALSE(entries[0].encrypted);
  // The entries in order are plain.txt, sub/, sub/one.txt, two.bin and tiny.txt, so index 2 is
  // sub/one.txt.
  EXPECT_TRUE(entries[2].encrypted);
  EXPECT_EQ(reader.ReadEntry("plain.txt"), "not enciphered");
  for (const char* name : {"sub/one.txt", "two.bin", "tiny.txt"}) {
    SCOPED_TRACE(name);
    try {
      reader.ReadEntry(name);
      ADD_FAILURE() << "read with a wrong password";
    } catch (const zip::Error& e) {
      const std::string text = e.what();
      // The message must name the password problem without quoting either the right password or
      // the one tried.
      EXPECT_TRUE(Contains(text, "password")) << text;
      EXPECT_FALSE(Contains(text, param.written)) << "password leaked: " << text;
      if (!param.tried.empty()) {
        EXPECT_FALSE(Contains(text, param.tried)) << "password leaked: " << text;
      }
    }
  }
  // Only the three enciphered entries with data fail, and their names come back with backslashes.
  // The directory and the plain file pass.
  EXPECT_EQ(reader.TestAll(), (std::vector<std::string>{"sub\\one.txt", "two.bin", "tiny.txt"}));

  TempDir out;
  // Extracting the enciphered entry fails and must not leave even a partial file under sub.
  EXPECT_THROW(reader.ExtractEntry(2, out.str()), zip::Error);
  EXPECT_EQ(Tree(out.path() / "sub"), std::vector<std::string>{}) << "a failed extraction leaves no file";

  // The right password still works on the same reader.
  reader.SetPassword(param.written);
  EXPECT_EQ(reader.ReadEntry("sub/one.txt"), TextBytes(5000));
  EXPECT_TRUE(reader.TestAll().empty());
}

// The wrong password differs by one character, is missing, is the plain form of a derived one,
// changes the last byte of a 255-byte binary password, or drops the last character.
INSTANTIATE_TEST_SUITE_P(Zip, ZipWrongPassword,
                         ::testing::Values(WrongPasswordCase{"Different", "Sup3r-Secret!", "Sup3r-Secret?"},
                                           WrongPasswordCase{"NoneSet", "Sup3r-Secret!", ""},
                                           WrongPasswordCase{"PlainInsteadOfDerived", Derive("PatchKey-2024"),
                                                             "PatchKey-2024"},
                                           WrongPasswordCase{"BinaryDiffersInLastByte", AllBytesPassword(),
                                                             AllBytesPassword().substr(0, 254) + "\x02"},
                                           WrongPasswordCase{"PrefixOfRight", "Sup3r-Secret!", "Sup3r-Secret"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ZipArchive, DerivedPasswordOpensWhatPlainDoesNot) {
  TempDir dir;
  const std::string plain = "PatchKey-2024";
  // The archive is keyed with the derived password, so the plain form it came from fails on the
  // enciphered entry.
  const auto archive = BuildEncrypted(dir, Derive(plain));
  zip::Reader reader;
  reader.OpenMemory(ReadFile(archive));
  reader.SetPassword(plain);
  EXPECT_THROW(reader.ReadEntry("two.bin"), zip::Error);
  reader.SetPassword(Derive(plain));
  EXPECT_EQ(reader.ReadEntry("two.bin"), RandomBytes(3000, 7));
}

TEST(ZipArchive, PasswordWithNulByteIsRefused) {
  TempDir dir;
  zip::Writer writer(dir.str() + "/w.zip");
  // A zero byte anywhere in a password is refused at SetPassword, on both the Writer and the
  // Reader.
  EXPECT_THROW(writer.SetPassword(std::string("ab\0cd", 5)), zip::Error);
  zip::Reader reader;
  EXPECT_THROW(reader.SetPassword(std::string("\0", 1)), zip::Error);
}

// ---------------------------------------------------------------------------------------------
// Extraction and path traversal

TEST(ZipArchive, ExtractEntryWithAndWithoutPath) {
  TempDir dir;
  const auto path = CraftArchive(dir.str() + "/raw.zip", {{"a/b/c.txt", "abc"}, {"win\\d.txt", "d"}, {"e", "", true}});
  zip::Reader reader;
  reader.OpenFile(path);
  TempDir out;
  // With withPath true the stored path is re-created below the target, and the written path is
  // returned.
  EXPECT_EQ(reader.ExtractEntry(0, out.str(), true), (out.path() / "a/b/c.txt").string());
  // With withPath false only the file name is used, and the missing target folder flat is created
  // on the way.
  EXPECT_EQ(reader.ExtractEntry(1, out.str() + "/flat", false), (out.path() / "flat/d.txt").string());
  // A directory entry extracts as a folder.
  EXPECT_EQ(reader.ExtractEntry(2, out.str(), true), (out.path() / "e").string());
  EXPECT_EQ(Tree(out.path()), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "e/", "flat/", "flat/d.txt"}));
  EXPECT_EQ(ReadFile(out.str() + "/a/b/c.txt"), "abc");

  // Extracting again replaces the file.
  out.write("a/b/c.txt", "old content");
  // The third argument defaults to keeping the path, as this call lands on a/b/c.txt and
  // overwrites it.
  reader.ExtractEntry(0, out.str());
  EXPECT_EQ(ReadFile(out.str() + "/a/b/c.txt"), "abc");
}

TEST(ZipArchive, ExtractRejectsNamesLeavingTheFolder) {
  TempDir archives;
  TempDir root;  // dest lives below root; anything escaping would land in root
  const fs::path dest = root.path() / "dest";
  const std::string absoluteInside = (root.path() / "abs-evil.txt").string();
  // Each name tries to leave dest. They include parent steps with either separator, a parent step
  // after a folder, absolute paths (one of them inside root), a root-relative backslash path, and
  // drive forms with and without a separator.
  const std::string hostile[] = {
      "../evil.txt",      "..\\evil.txt",
      "a/../../evil.txt", "a/b/../../../evil.txt",
      "sub/..",           "/etc/tvx-zip-test-evil.txt",
      absoluteInside,     "\\evil.txt",
      "C:\\evil.txt",     "c:evil.txt",
      "D:/evil.txt",
  };
  int n = 0;
  for (const auto& name : hostile) {
    SCOPED_TRACE(name);
    // Each hostile name gets its own archive behind a harmless first entry, so ExtractAll meets
    // the good entry before the bad one.
    const auto path =
        CraftArchive(archives.str() + "/h" + std::to_string(n++) + ".zip", {{"good.txt", "fine"}, {name, "evil"}});
    zip::Reader reader;
    reader.OpenFile(path);
    ASSERT_EQ(reader.Entries().size(), 2u);
    for (bool withPath : {true, false}) {
      try {
        // Both path modes must refuse, and the error must quote the stored name.
        reader.ExtractEntry(1, dest.string(), withPath);
        ADD_FAILURE() << "extracted a hostile name";
      } catch (const zip::Error& e) {
        EXPECT_TRUE(Contains(e.what(), name)) << "error names the entry: " << e.what();
      }
    }
    // ExtractAll must fail without writing anything, not even the good entry that comes first, so
    // the names are checked before any file is created.
    EXPECT_THROW(reader.ExtractAll(dest.string()), zip::Error);
    EXPECT_EQ(Tree(root.path()), std::vector<std::string>{}) << "nothing written, not even good.txt";
    EXPECT_FALSE(fs::exists("/etc/tvx-zip-test-evil.txt"));
    EXPECT_FALSE(fs::exists(archives.path().parent_path() / "evil.txt"));
    // Reading a hostile entry into memory is harmless and allowed.
    EXPECT_EQ(reader.ReadEntry(1), "evil");
  }
}

// ---------------------------------------------------------------------------------------------
// Writer lifetime

TEST(ZipArchive, WriterWithoutCommitLeavesNothing) {
  TempDir dir;
  const std::string archive = dir.str() + "/never.zip";
  {
    // The Writer leaves scope without Commit, and must leave behind neither the archive nor a
    // temporary file.
    zip::Writer writer(archive);
    writer.SetPassword("pw-xyz");
    writer.AddMemory("a.txt", "a");
    writer.AddFile(dir.write("src.txt", "source"), "b.txt");
  }
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"src.txt"});
}

TEST(ZipArchive, WriterChecksSourceAtAddFile) {
  TempDir dir;
  const std::string archive = dir.str() + "/w.zip";
  zip::Writer writer(archive);
  // AddFile checks its source at once, so a missing path or a folder throws there and not at
  // Commit.
  EXPECT_THROW(writer.AddFile(dir.str() + "/missing.txt", "m.txt"), zip::Error);
  EXPECT_THROW(writer.AddFile(dir.str(), "folder.txt"), zip::Error) << "a folder is no file";
  writer.AddMemory("ok.txt", "ok");
  writer.Commit();
  zip::Reader reader;
  reader.OpenFile(archive);
  ASSERT_EQ(reader.Entries().size(), 1u);
  // After Commit the Writer is finished, and a second Commit or any further add throws.
  EXPECT_THROW(writer.Commit(), zip::Error) << "a second Commit";
  EXPECT_THROW(writer.AddMemory("late.txt", "x"), zip::Error);
}

TEST(ZipArchive, SourceVanishingBeforeCommitFails) {
  TempDir dir;
  const std::string archive = dir.str() + "/w.zip";
  const std::string source = dir.write("src.txt", "source");
  zip::Writer writer(archive);
  writer.AddMemory("first.txt", "1");
  writer.AddFile(source, "src.txt");
  // The source vanishes after AddFile's check has passed, so Commit fails reading it. The folder
  // ends up empty because the source itself is gone too.
  fs::remove(source);
  EXPECT_THROW(writer.Commit(), zip::Error);
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{});
}

TEST(ZipArchive, WriterDuplicateEntryFails) {
  TempDir dir;
  zip::Writer writer(dir.str() + "/w.zip");
  writer.AddMemory("a/b.txt", "1");
  // Names are compared after separator normalisation, so a backslash spelling of an existing name
  // counts as a duplicate.
  EXPECT_THROW(writer.AddMemory("a\\b.txt", "2"), zip::Error);
}

TEST(ZipArchive, ExtendAddsEntriesAndCopiesTheStoredOnesAsTheyAre) {
  TempDir dir;
  const std::string archive = dir.str() + "/log.zip";
  const std::string text = TextBytes(200000);
  {
    zip::Writer writer(archive);
    // Packing at level 1 first makes the stored size differ from a level 9 repack, which the probe
    // below confirms.
    writer.SetCompressionLevel(1);
    writer.AddMemory("old.txt", text);
    writer.SetPassword("pw-xyz");
    writer.AddMemory("secret.txt", "hidden");
    writer.Commit();
  }
  zip::Reader before;
  before.OpenFile(archive);
  const std::uint64_t oldPacked = before.Entries().at(0).compressedSize;
  before.Close();
  {
    // What packing the same text again at level 9 would give: the copy must not look like it.
    zip::Writer probe(dir.str() + "/probe.zip");
    probe.SetCompressionLevel(9);
    probe.AddMemory("old.txt", text);
    probe.Commit();
    zip::Reader reader;
    reader.OpenFile(dir.str() + "/probe.zip");
    ASSERT_NE(reader.Entries().at(0).compressedSize, oldPacked);
  }

  // Extend opens the existing archive and appends to it. The old entries must keep their stored
  // bytes and must not be repacked at level 9.
  zip::Writer writer(archive, zip::Writer::Mode::Extend);
  writer.SetCompressionLevel(9);
  writer.AddMemory("new.txt", "added");
  writer.Commit();

  zip::Reader reader;
  reader.OpenFile(archive);
  ASSERT_EQ(reader.Entries().size(), 3u);
  EXPECT_EQ(reader.Entries()[0].storedName, "old.txt");
  EXPECT_EQ(reader.Entries()[0].compressedSize, oldPacked);
  EXPECT_EQ(reader.Entries()[2].storedName, "new.txt");
  // The password set while the first archive was written does not carry over, so the new entry is
  // plain.
  EXPECT_FALSE(reader.Entries()[2].encrypted);
  EXPECT_EQ(reader.ReadEntry("old.txt"), text);
  EXPECT_EQ(reader.ReadEntry("new.txt"), "added");
  // secret.txt was copied still enciphered and opens with its original password.
  reader.SetPassword("pw-xyz");
  EXPECT_EQ(reader.ReadEntry("secret.txt"), "hidden");
  EXPECT_TRUE(reader.TestAll().empty());
}

TEST(ZipArchive, ExtendCreatesAMissingArchiveAndLeavesOneAloneUntilCommit) {
  TempDir dir;
  const std::string archive = dir.str() + "/log.zip";
  {
    // Extend on a missing file starts a new archive.
    zip::Writer writer(archive, zip::Writer::Mode::Extend);
    writer.AddMemory("first.txt", "1");
    writer.Commit();
  }
  const std::string committed = ReadFile(archive);
  {
    zip::Writer writer(archive, zip::Writer::Mode::Extend);
    writer.AddMemory("second.txt", "2");
    // A name already in the archive counts as a duplicate in Extend mode. The writer then leaves
    // scope without Commit.
    EXPECT_THROW(writer.AddMemory("first.txt", "again"), zip::Error);
  }
  // Without Commit the archive stays byte for byte as it was committed, and no temporary file
  // remains.
  EXPECT_EQ(ReadFile(archive), committed);
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"log.zip"});

  // Cutting off the last ten bytes damages the end of the archive, so Extend refuses it at
  // construction and leaves the damaged file untouched.
  fs::resize_file(archive, committed.size() - 10);
  const std::string damaged = ReadFile(archive);
  EXPECT_THROW(zip::Writer(archive, zip::Writer::Mode::Extend), zip::Error);
  EXPECT_EQ(ReadFile(archive), damaged);
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"log.zip"});
}

TEST(ZipArchive, EmptyArchiveCommits) {
  TempDir dir;
  const std::string archive = dir.str() + "/empty.zip";
  // A Commit with no entries still yields an archive that opens and tests clean.
  zip::Writer(archive).Commit();
  zip::Reader reader;
  reader.OpenFile(archive);
  EXPECT_TRUE(reader.Entries().empty());
  EXPECT_TRUE(reader.TestAll().empty());
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"empty.zip"});
}

TEST(ZipArchive, AnArchiveGetsTheModeAskedForWhateverTheUmask) {
  TempDir dir;
  // With umask 022, mode 0 is expected to give 0644. An explicit mode must come out as asked, with
  // or without a password or flushing.
  const mode_t before = ::umask(022);
  struct Case {
    const char* what;
    unsigned mode;
    std::string password;
    mode_t expected;
  } cases[] = {
      {"umask's", 0, "", 0644},
      {"private", 0600, "", 0600},
      {"private, enciphered", 0600, "secret", 0600},
      {"private, flushed", 0600, "", 0600},
  };
  for (const auto& c : cases) {
    const std::string archive = dir.str() + "/mode.zip";
    zip::Writer writer(archive);
    writer.SetFileMode(c.mode);
    // Flushing is turned on only for the case whose label contains flushed.
    writer.SetFlush(std::string(c.what).find("flushed") != std::string::npos);
    writer.SetPassword(c.password);
    writer.AddMemory("a.txt", "text");
    writer.Commit();
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0) << c.what;
    EXPECT_EQ(info.st_mode & 07777, c.expected) << c.what;
  }
  ::umask(before);
}

TEST(ZipArchive, AFileCanBeStoredWithItsTailAsZeros) {
  TempDir dir;
  std::mt19937 gen(7);
  // Two whole chunks plus part of a third let the cut point fall inside the first chunk, on a
  // chunk boundary, inside the last chunk, past the end, or at 0.
  std::string content(kChunkBytes * 2 + 12345, '\0');
  for (auto& c : content) c = static_cast<char>(gen() & 0xff);
  const std::string source = dir.write("segment", content);
  struct Case {
    const char* what;
    std::uint64_t zerosFrom;
  } cases[] = {
      {"inside the first chunk", 8192},
      {"on a chunk boundary", kChunkBytes},
      {"inside the last chunk", kChunkBytes * 2 + 100},
      {"past the end: the file as it is", content.size() + 1},
      {"from the start", 0},
  };
  for (const auto& c : cases) {
    const std::string archive = dir.str() + "/tail.zip";
    zip::Writer writer(archive);
    // The third argument is the offset from which the stored content is zeros, and the entry keeps
    // the file's full size.
    writer.AddFile(source, "pg_wal/segment", c.zerosFrom);
    writer.Commit();
    zip::Reader reader;
    reader.OpenFile(archive);
    EXPECT_TRUE(reader.TestAll().empty()) << c.what;
    const std::string stored = reader.ReadEntry("pg_wal/segment");
    // kept is the offset clamped to the file size: past the end it keeps everything, and 0 keeps
    // nothing.
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(c.zerosFrom, content.size()));
    ASSERT_EQ(stored.size(), content.size()) << c.what;
    EXPECT_EQ(stored.substr(0, kept), content.substr(0, kept)) << c.what;
    EXPECT_EQ(stored.substr(kept), std::string(content.size() - kept, '\0')) << c.what;
  }
  // libzip, which writes enciphered archives, cannot do it: refused, not written whole.
  zip::Writer enciphered(dir.str() + "/secret.zip");
  enciphered.SetPassword("secret");
  enciphered.AddFile(source, "segment", 100);
  // With a password set, Commit refuses the zero tail and the target is never created.
  EXPECT_THROW(enciphered.Commit(), zip::Error);
  EXPECT_FALSE(fs::exists(dir.str() + "/secret.zip"));
}

TEST(ZipArchive, WriterReportsProgressAndCancelLeavesTargetAlone) {
  TempDir dir;
  const std::string archive = dir.str() + "/big.zip";
  // The 4 MiB of random data make Commit call progress and cancel several times.
  const std::string big = RandomBytes(4 << 20, 3);

  // Progress: increasing fractions ending at 1.
  {
    std::vector<double> seen;
    zip::Writer writer(archive);
    writer.SetProgress([&](double f) { seen.push_back(f); });
    writer.AddMemory("big.bin", big);
    writer.AddMemory("small.txt", "s");
    writer.Commit();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  }
  const std::string committed = ReadFile(archive);

  // Cancel, right away and in the middle of the data: the old target stays, no temp file.
  for (int cancelAt : {1, 3}) {
    SCOPED_TRACE(cancelAt);
    int calls = 0;
    zip::Writer writer(archive);
    // The cancel callback answers true on its cancelAt-th call, so 1 stops before any data and 3
    // stops partway through.
    writer.SetCancel([&] { return ++calls >= cancelAt; });
    writer.AddMemory("big.bin", big);
    writer.AddMemory("other.bin", big);
    // Cancelled is thrown, the earlier archive survives untouched, and no temporary file is left.
    EXPECT_THROW(writer.Commit(), zip::Cancelled);
    EXPECT_EQ(ReadFile(archive), committed);
    EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"big.zip"});
  }

  // Cancel with no previous target: nothing at the target.
  const std::string fresh = dir.str() + "/fresh.zip";
  {
    zip::Writer writer(fresh);
    writer.SetCancel([] { return true; });
    writer.AddMemory("big.bin", big);
    EXPECT_THROW(writer.Commit(), zip::Cancelled);
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"big.zip"});
}

TEST(ZipArchive, WriterCallbackExceptionPropagatesAndLeavesNothing) {
  TempDir dir;
  const std::string archive = dir.str() + "/x.zip";
  zip::Writer writer(archive);
  // The exception thrown by the progress callback passes through Commit as it is, and no output
  // remains.
  writer.SetProgress([](double f) {
    if (f > 0) throw std::runtime_error("ui gone");
  });
  writer.AddMemory("big.bin", RandomBytes(1 << 20, 5));
  EXPECT_THROW(writer.Commit(), std::runtime_error);
  EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// Damage, cancel, open errors

struct DamageCase {
  const char* label;
  std::string password;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class ZipDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ZipDamaged, TestAllReportsTheDamagedEntry) {
  TempDir dir;
  const std::string archive = dir.str() + "/d.zip";
  const std::string victim = RandomBytes(200 * 1024, 11);
  {
    zip::Writer writer(archive);
    writer.SetPassword(GetParam().password);
    writer.AddMemory("data/victim.bin", victim);  // first entry: its local header is at 0
    writer.AddMemory("intact.txt", TextBytes(10000));
    writer.Commit();
  }
  std::string bytes = ReadFile(archive);
  std::uint64_t compressed = 0;
  {
    zip::Reader reader;
    reader.OpenMemory(bytes);
    compressed = reader.Entries()[0].compressedSize;
  }
  // Four bytes in the middle of the first entry's compressed data are flipped. The central
  // directory at the end stays intact, so the archive still opens.
  const std::size_t middle = DataOffset(bytes, 0) + compressed / 2;
  ASSERT_LT(middle + 4, bytes.size());
  // XOR with 0x5a changes every byte it touches, so the damage is certain.
  for (std::size_t i = middle; i < middle + 4; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  WriteBytes(archive, bytes);

  zip::Reader reader;
  reader.OpenFile(archive);  // the directory is intact
  reader.SetPassword(GetParam().password);
  // Only the damaged entry is reported, by its backslash name, and the intact entry still reads.
  EXPECT_EQ(reader.TestAll(), std::vector<std::string>{"data\\victim.bin"});
  EXPECT_THROW(reader.ReadEntry(0), zip::Error);
  EXPECT_EQ(reader.ReadEntry("intact.txt"), TextBytes(10000));

  // Entries read whole for a look are tested all the same, and only sound ones are shown.
  for (const bool victimWhole : {false, true}) {
    SCOPED_TRACE(victimWhole ? "every entry read whole" : "only the intact entry read whole");
    std::map<std::string, std::string> seen;
    // The first callback chooses which entries to read whole. The second receives only those that
    // tested sound, so the damaged entry never reaches it even when it was chosen.
    const auto damaged = reader.TestAll(
        [&](const zip::Entry& e) { return victimWhole || e.fileName == "intact.txt"; },
        [&](const zip::Entry& e, std::string_view bytes) { seen[e.fullName()] = std::string(bytes); });
    EXPECT_EQ(damaged, std::vector<std::string>{"data\\victim.bin"});
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"intact.txt", TextBytes(10000)}}));
  }
}

INSTANTIATE_TEST_SUITE_P(Zip, ZipDamaged,
                         ::testing::Values(DamageCase{"Plain", ""}, DamageCase{"Encrypted", "Sup3r-Secret!"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ZipArchive, EntryAboveTheSizeLimitIsRefusedBeforeItIsUnpacked) {
  TempDir dir;
  const std::string archive = dir.str() + "/s.zip";
  const std::string text = TextBytes(1000);
  {
    zip::Writer writer(archive);
    writer.AddMemory("big.txt", text);
    writer.Commit();
  }
  zip::Reader reader;
  reader.OpenFile(archive);
  // The limit starts at 0, meaning no limit. A limit of 1000 equals the entry size and is still
  // allowed.
  EXPECT_EQ(reader.EntrySizeLimit(), 0u);
  for (const std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{1000}}) {
    reader.SetEntrySizeLimit(limit);
    EXPECT_EQ(reader.ReadEntry(0), text) << limit;
  }
  // One byte under the entry's size, the read is refused, and the message names the entry in
  // quotes along with the limit.
  reader.SetEntrySizeLimit(999);
  try {
    reader.ReadEntry(0);
    ADD_FAILURE() << "read above the limit";
  } catch (const zip::Error& e) {
    EXPECT_NE(std::string(e.what()).find("'big.txt'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("999"), std::string::npos) << e.what();
  }
  // The limit applies to extraction as well, which then writes nothing.
  EXPECT_THROW(reader.ExtractEntry(0, dir.str() + "/out"), zip::Error);
  EXPECT_FALSE(fs::exists(dir.str() + "/out/big.txt"));
  // Testing reads without keeping anything, so the limit does not apply.
  EXPECT_TRUE(reader.TestAll().empty());
}

TEST(ZipArchive, TestAllProgressAndCancel) {
  TempDir dir;
  const std::string archive = dir.str() + "/c.zip";
  {
    zip::Writer writer(archive);
    writer.AddMemory("one.txt", TextBytes(1000));
    writer.AddDirectory("d");
    // one.txt, d, two.bin and the empty three.txt together give at least four progress points.
    writer.AddMemory("two.bin", RandomBytes(1 << 20, 9));  // several read chunks
    writer.AddMemory("three.txt", "");
    writer.Commit();
  }
  zip::Reader reader;
  reader.OpenFile(archive);

  std::vector<double> seen;
  reader.SetProgress([&](double f) { seen.push_back(f); });
  EXPECT_TRUE(reader.TestAll().empty());
  // Progress comes at least once per entry, never decreases, starts at 0 and ends at 1.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_DOUBLE_EQ(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  reader.SetProgress({});

  // Between entries (first answer) and between chunks of the big entry.
  for (int cancelAt : {1, 2, 5}) {
    SCOPED_TRACE(cancelAt);
    int calls = 0;
    reader.SetCancel([&] { return ++calls >= cancelAt; });
    EXPECT_THROW(reader.TestAll(), zip::Cancelled);
    // The callback is not asked again once it has answered true.
    EXPECT_EQ(calls, cancelAt) << "stops at the first true answer";
  }

  // Cancel also stops ExtractAll and leaves no partial file of the entry being written.
  TempDir out;
  int calls = 0;
  reader.SetCancel([&] { return ++calls >= 5; });
  // The fifth call falls inside two.bin, so its partial file must be removed.
  EXPECT_THROW(reader.ExtractAll(out.str()), zip::Cancelled);
  EXPECT_FALSE(fs::exists(out.path() / "two.bin"));
  reader.SetCancel({});
  // With the cancel callback cleared, the reader works normally again.
  EXPECT_TRUE(reader.TestAll().empty());
}

TEST(ZipArchive, OpenFailuresThrow) {
  TempDir dir;
  zip::Reader reader;
  EXPECT_THROW(reader.OpenFile(dir.str() + "/missing.zip"), zip::Error);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_THROW(reader.OpenFile(dir.write("garbage.zip", "this is not a zip archive at all")), zip::Error);
  EXPECT_THROW(reader.OpenFile(dir.write("empty.zip", "")), zip::Error);
  // Text, empty input, a bare local header signature with junk after it, and empty memory all fail
  // to open.
  EXPECT_THROW(reader.OpenMemory("PK\x03\x04 truncated"), zip::Error);
  EXPECT_THROW(reader.OpenMemory({}), zip::Error);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.Entries().empty());
  EXPECT_THROW(reader.ReadEntry(0), zip::Error);
  EXPECT_THROW(reader.TestAll(), zip::Error);

  // A failed open closes what was open before.
  reader.OpenFile(CraftArchive(dir.str() + "/ok.zip", {{"a", "1"}}));
  EXPECT_EQ(reader.Entries().size(), 1u);
  // Indices outside 0..size-1 throw, negative ones included.
  EXPECT_THROW(reader.ReadEntry(1), zip::Error);
  EXPECT_THROW(reader.ReadEntry(-1), zip::Error);
  // A failed open also closes the archive that was open before it.
  EXPECT_THROW(reader.OpenMemory("nope"), zip::Error);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.Entries().empty());
}

// ---------------------------------------------------------------------------------------------
// PackFiles

TEST(ZipArchive, PackFilesWithAndWithoutPaths) {
  TempDir dir;
  const std::string a = dir.write("base/a.txt", "A");
  const std::string b = dir.write("base/sub/b.txt", "B");
  // base ends in a slash. Relative names are resolved against it, and absolute ones must lie under
  // it.
  const std::string base = dir.str() + "/base/";

  const std::string withPaths = dir.str() + "/p.zip";
  // With paths, each file is stored relative to base, and the relative sub/b.txt is resolved
  // against base.
  zip::PackFiles(withPaths, {a, "sub/b.txt"}, base, true, "pack-pw");
  zip::Reader reader;
  reader.OpenFile(withPaths);
  reader.SetPassword("pack-pw");
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[0].storedName, "a.txt");
  EXPECT_EQ(reader.Entries()[1].storedName, "sub/b.txt");
  EXPECT_TRUE(reader.Entries()[1].encrypted);
  EXPECT_EQ(reader.ReadEntry("sub\\b.txt"), "B");

  const std::string flat = dir.str() + "/f.zip";
  // Without paths only file names are stored, and without a password nothing is enciphered.
  zip::PackFiles(flat, {a, b}, base, false);
  reader.OpenFile(flat);
  ASSERT_EQ(reader.Entries().size(), 2u);
  EXPECT_EQ(reader.Entries()[1].storedName, "b.txt");
  EXPECT_FALSE(reader.Entries()[1].encrypted);
  EXPECT_EQ(reader.ReadEntry("b.txt"), "B");

  const std::string outside = dir.write("elsewhere.txt", "E");
  // A file outside base, or a missing one, makes PackFiles throw without leaving an archive
  // behind.
  EXPECT_THROW(zip::PackFiles(dir.str() + "/bad.zip", {a, outside}, base, true), zip::Error);
  EXPECT_FALSE(fs::exists(dir.str() + "/bad.zip"));
  EXPECT_THROW(zip::PackFiles(dir.str() + "/bad.zip", {dir.str() + "/base/none.txt"}, base, true), zip::Error);
  EXPECT_FALSE(fs::exists(dir.str() + "/bad.zip"));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Archives without password: written by the archive layer on several threads

struct PlainCase {
  const char* label;
  std::vector<Content> files;  // added from disk
  std::vector<std::string> folders;
  std::size_t memoryEntries = 0;  // tiny AddMemory entries on top
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.label; }

class ZipPlainWriter : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ZipPlainWriter, OpensInLibzipAndUnzip) {
  const PlainCase& c = GetParam();
  // Each case runs with one thread and with three, and both must give a valid archive.
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    TempDir dir;
    const std::string archive = dir.str() + "/plain.zip";
    {
      zip::Writer writer(archive);
      writer.SetCompressionLevel(6);
      writer.SetThreads(threads);
      for (const auto& folder : c.folders) writer.AddDirectory(folder);
      for (const auto& f : c.files) writer.AddFile(dir.write("src/" + f.name, f.data), f.name);
      for (std::size_t i = 0; i < c.memoryEntries; ++i) writer.AddMemory("m/" + std::to_string(i), std::to_string(i));
      writer.Commit();
    }
    // The Reader opens with libzip's consistency check (local against central headers).
    zip::Reader reader;
    ASSERT_NO_THROW(reader.OpenFile(archive));
    ASSERT_EQ(reader.Entries().size(), c.folders.size() + c.files.size() + c.memoryEntries);
    EXPECT_TRUE(reader.TestAll().empty());
    for (const auto& folder : c.folders) {
      const auto index = reader.FindEntry(folder + "/");
      ASSERT_TRUE(index) << folder;
      EXPECT_TRUE(reader.Entries()[static_cast<std::size_t>(*index)].isDirectory());
    }
    for (const auto& f : c.files) {
      const auto index = reader.FindEntry(f.name);
      ASSERT_TRUE(index) << f.name;
      const std::string written = reader.ExtractEntry(*index, dir.str() + "/out");
      EXPECT_TRUE(ReadFile(written) == f.data) << f.name;
    }
    if (c.memoryEntries > 0) {
      EXPECT_EQ(reader.ReadEntry("m/" + std::to_string(c.memoryEntries - 1)), std::to_string(c.memoryEntries - 1));
    }
    // The unzip tool's quiet test mode must also accept the archive, where exit status 0 means
    // every entry passed.
    const std::string command = "unzip -tqq '" + archive + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "unzip -t refuses the archive";
  }
}

// The cases cover an empty file, folders with small files, text spanning several chunks, random
// data just over one chunk, and 70000 small memory entries.
INSTANTIATE_TEST_SUITE_P(
    Zip, ZipPlainWriter,
    ::testing::Values(PlainCase{"EmptyFile", {{"empty.dat", ""}}, {}, 0},
                      PlainCase{"SmallFilesAndFolders",
                                {{"base/1/1259", TextBytes(8192)}, {"global/pg_control", RandomBytes(8192, 7)}},
                                {"base", "base/1", "pg_wal/archive_status"},
                                0},
                      // Several chunks of text joined into one stream, one ending exactly on a chunk border.
                      PlainCase{"CompressibleChunks",
                                {{"text.txt", TextBytes(kChunkBytes + kChunkBytes / 3 + 123)},
                                 {"border.txt", TextBytes(2 * kChunkBytes)}},
                                {},
                                0},
                      PlainCase{"IncompressibleLarge", {{"random.bin", RandomBytes(kChunkBytes + 17, 9)}}, {}, 0},
                      // More entries than the 16-bit count of the end record holds: ZIP64 end records.
                      PlainCase{"ManyEntries", {{"last.txt", "last"}}, {"m"}, 70000}));

TEST(ZipArchive, PlainWriterStoresWhatDeflateCannotShrink) {
  TempDir dir;
  const std::string archive = dir.str() + "/s.zip";
  zip::Writer writer(archive);
  writer.AddMemory("random.bin", RandomBytes(64 * 1024, 4));
  writer.AddMemory("text.txt", TextBytes(64 * 1024));
  writer.Commit();
  zip::Reader reader;
  reader.OpenFile(archive);
  // The random data is stored as it is, so its compressed size equals its size, while the text
  // deflates to under a quarter.
  EXPECT_EQ(reader.Entries()[0].compressedSize, 64u * 1024);
  EXPECT_LT(reader.Entries()[1].compressedSize, 16u * 1024);
}

// A chunk that the next level shrinks noticeably is deflated at that level: this text is a
// fifth smaller at level 6 than at 5, and level 7 gains nothing on it.
TEST(ZipArchive, PlainWriterTakesTheNextLevelWhereItPays) {
  TempDir dir;
  const std::string text = TextBytes(kChunkBytes + kChunkBytes / 2);
  std::uint64_t size[2] = {};
  for (int level : {5, 6}) {
    const std::string archive = dir.str() + "/" + std::to_string(level) + ".zip";
    zip::Writer writer(archive);
    writer.SetCompressionLevel(level);
    writer.AddMemory("text.txt", text);
    writer.Commit();
    zip::Reader reader;
    reader.OpenFile(archive);
    EXPECT_EQ(reader.ReadEntry("text.txt"), text);
    size[level - 5] = reader.Entries()[0].compressedSize;
  }
  // size[0] is level 5 and size[1] is level 6. Level 5 may exceed level 6 by at most 1/200 of it,
  // for example 40 bytes over 8000.
  EXPECT_LE(size[0], size[1] + size[1] / 200) << "level 5: " << size[0] << ", level 6: " << size[1];
}

TEST(ZipArchive, PlainWriterReadErrorFailsCommitAndLeavesNothing) {
  TempDir dir;
  // A 3 MiB readable file is added first, so the failure comes from the second source and not the
  // first.
  const std::string before = dir.write("a.txt", TextBytes(3 << 20));
  static const struct {
    const char* label;
    std::string source;
    const char* reason;
  } cases[] = {
      {"removed after AddFile", "gone.txt", "No such file or directory"},
      // A regular file by stat that opens but cannot be read from its start.
      {"read fails", "/proc/self/mem", "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string archive = dir.str() + "/w.zip";
    // An absolute source is used as given, while a relative one is written first and removed after
    // AddFile.
    const std::string source = c.source.front() == '/' ? c.source : dir.write(c.source, "source");
    zip::Writer writer(archive);
    writer.SetThreads(2);
    writer.AddFile(before, "a.txt");
    writer.AddFile(source, "b.txt");
    if (c.source.front() != '/') fs::remove(source);
    try {
      writer.Commit();
      ADD_FAILURE() << "Commit succeeded";
    } catch (const zip::Error& e) {
      // The message holds the source path and the system's error text.
      EXPECT_TRUE(Contains(e.what(), source)) << e.what();
      EXPECT_TRUE(Contains(e.what(), c.reason)) << e.what();
      // The file and the system's reason travel apart too, for the operator's own words.
      EXPECT_EQ(e.path(), source);
      EXPECT_NE(e.errorNumber(), 0);
    }
    // Only the readable source remains, with no archive and no temporary file.
    EXPECT_EQ(Tree(dir.path()), std::vector<std::string>{"a.txt"});
  }
}

TEST(ZipArchive, PlainWriterProgressAndCancelOverFiles) {
  TempDir dir;
  const std::string archive = dir.str() + "/p.zip";
  const std::string big = dir.write("big.txt", TextBytes(3 * kChunkBytes));
  const std::string small = dir.write("small.txt", "s");
  {
    std::vector<double> seen;
    zip::Writer writer(archive);
    writer.SetThreads(2);
    writer.SetProgress([&](double f) { seen.push_back(f); });
    writer.AddFile(big, "big.txt");
    writer.AddFile(small, "small.txt");
    writer.Commit();
    ASSERT_GT(seen.size(), 3u) << "one report per chunk at least";
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  }
  fs::remove(archive);
  // Cancelled in the middle of the big file: no archive, no temporary file.
  double last = 0;
  zip::Writer writer(archive);
  writer.SetThreads(2);
  writer.SetProgress([&](double f) { last = f; });
  writer.SetCancel([&] { return last > 0.3; });
  writer.AddFile(big, "big.txt");
  writer.AddFile(small, "small.txt");
  EXPECT_THROW(writer.Commit(), zip::Cancelled);
  EXPECT_LT(last, 0.9);
  EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"big.txt", "small.txt"}));
}
