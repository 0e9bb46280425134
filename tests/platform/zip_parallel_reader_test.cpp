// Reader::TestAll and Reader::ExtractFiles on several threads (zip_parallel_reader), against the
// archives of the Writer and of libzip, damaged ones, hostile names and what is in the way.
#include "platform/zip_parallel_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/filesystem.h"
#include "platform/zip_archive.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace zip = platform::zip;
using platform::zip::detail::kWholeEntryBytes;
using testsupport::ReadFile;
using testsupport::TempDir;

// Each draw of the seeded generator gives one byte from its low eight bits, so the same n and seed
// always give the same bytes, and they barely compress.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

// Compressible, but not one repeated line: every line differs.
std::string TextBytes(std::size_t n, unsigned seed = 1) {
  // The fixed seed makes the text reproducible, so a later call with the same arguments can
  // rebuild the expected contents without keeping a copy.
  std::mt19937 gen(seed);
  std::string s;
  s.reserve(n + 64);
  while (s.size() < n) s += "row " + std::to_string(gen() % 100000) + " | filler text of a table page\n";
  // Cuts the string to exactly n bytes, which can end it partway through a line.
  s.resize(n);
  return s;
}

struct Content {
  std::string name;
  std::string data;
};

// Whole entries, one streamed past the whole-entry size, one stored, one empty.
std::vector<Content> Files() {
  // Two names share base/1 and the others sit under base/2 and global, so TargetsBelow has to
  // create nested folders.
  return {
      {"base/1/small", "hello\n"},
      {"base/1/empty", ""},
      {"base/1/random", RandomBytes(300 * 1024, 5)},
      {"base/2/large", TextBytes(kWholeEntryBytes + 3 * 1024 * 1024 + 17, 2)},
      {"global/text", TextBytes(5 * 1024 * 1024 + 1, 3)},
  };
}

std::string WriteArchive(const std::string& path, const std::vector<Content>& files, const std::string& password = {}) {
  // An empty password is passed when none is given. The extra "base" directory entry gives Entries
  // one more record than files; TargetsBelow skips it.
  zip::Writer writer(path);
  writer.SetPassword(password);
  writer.AddDirectory("base");
  for (const auto& f : files) writer.AddMemory(f.name, f.data);
  writer.Commit();
  return path;
}

// Through libzip, deflated by zlib: another encoder's streams.
std::string LibzipArchive(const std::string& path, const std::vector<Content>& files) {
  int code = 0;
  // ZIP_TRUNCATE empties any archive already at path rather than adding to it.
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& f : files) {
    // The final 0 tells libzip not to free the buffer. libzip reads the sources only in zip_close,
    // so files must stay alive until then, which the caller's reference ensures.
    zip_source_t* src = zip_source_buffer(za, f.data.data(), f.data.size(), 0);
    if (!src || zip_file_add(za, f.name.c_str(), src, 0) < 0) {
      // When zip_file_add fails, the source still belongs to the caller and is freed here. The
      // half-built archive is then thrown away without writing anything.
      zip_source_free(src);
      zip_discard(za);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  // If zip_close fails, the handle stays open, so it is discarded to release it.
  if (zip_close(za) != 0) {
    zip_discard(za);
    throw std::runtime_error("zip_close failed");
  }
  return path;
}

// Targets below folder for every file entry, their folders made.
std::vector<zip::FileTarget> TargetsBelow(const zip::Reader& reader, const fs::path& folder) {
  std::vector<zip::FileTarget> out;
  for (const auto& e : reader.Entries()) {
    // Directory entries get no target, so only file entries are unpacked.
    if (e.isDirectory()) continue;
    zip::FileTarget t;
    t.index = e.index;
    t.path = (folder / e.storedName).string();
    // The parent folders are made ahead of time because ExtractFiles does not create them; a
    // missing folder fails with ENOENT, as tested further down.
    fs::create_directories(fs::path(t.path).parent_path());
    out.push_back(t);
  }
  return out;
}

// A local header has 30 fixed bytes, then the name and the extra field. Their lengths are
// little-endian 16-bit values at offsets 26 and 28. For example, a header at 100 with an 11-byte
// name and no extra field puts the data at 141.
std::size_t DataOffset(const std::string& bytes, std::size_t headerOffset) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8);
  };
  return headerOffset + 30 + u16(headerOffset + 26) + u16(headerOffset + 28);
}

// Offset of the local header of the entry named name (found by its header's name field).
std::size_t HeaderOf(const std::string& bytes, const std::string& name) {
  // The signature can also appear by chance inside compressed data, so a hit counts only if the
  // stored name follows at offset 30.
  for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 1))
    if (bytes.compare(at + 30, name.size(), name) == 0) return at;
  // This failure is non-fatal, so the test goes on with offset 0 and the failure is still
  // recorded.
  ADD_FAILURE() << "no local header for " << name;
  return 0;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // ASSERT_TRUE in a void helper returns only from the helper; the calling test keeps running.
  ASSERT_TRUE(out.good());
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The label names the test instance, libzip picks the encoder that writes the archive, and threads
// goes to SetThreads.
struct Source {
  const char* label;
  bool libzip;
  unsigned threads;
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.label; }

class ZipParallelRead : public ::testing::TestWithParam<Source> {};

TEST_P(ZipParallelRead, ExtractFilesWritesEveryFileByteForByte) {
  TempDir dir;
  const auto files = Files();
  const std::string archive = GetParam().libzip ? LibzipArchive(dir.str() + "/a.zip", files)
                                                : WriteArchive(dir.str() + "/a.zip", files);
  zip::Reader reader;
  reader.OpenFile(archive);
  reader.SetThreads(GetParam().threads);
  // TestAll returns the names of damaged entries, so an empty list means every entry checked out.
  EXPECT_TRUE(reader.TestAll().empty());
  const fs::path out = dir.path() / "out";
  auto targets = TargetsBelow(reader, out);
  // The mode is set explicitly and then checked per file; masking with 07777 also catches stray
  // setuid, setgid or sticky bits.
  for (auto& t : targets) t.mode = 0640;
  reader.ExtractFiles(targets);
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = (out / f.name).string();
    EXPECT_EQ(ReadFile(path), f.data);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// Each instance is named by its label, so labels must be valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Zip, ZipParallelRead,
                         ::testing::Values(Source{"WriterOneThread", false, 1}, Source{"WriterTwoThreads", false, 2},
                                           Source{"WriterFourThreads", false, 4},
                                           Source{"LibzipTwoThreads", true, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

// A file asked to be durable is flushed, and so is the folder of one made new: only then does a
// crash keep its name.
TEST(ZipParallelReader, DurableFilesAreFlushedAndSoIsTheFolderOfANewOne) {
  TempDir dir;
  const std::string archive = WriteArchive(dir.str() + "/a.zip", Files());
  zip::Reader reader;
  reader.OpenFile(archive);
  auto targets = TargetsBelow(reader, dir.path() / "out");
  std::string overwritten;
  for (auto& t : targets) {
    t.flush = true;
    // This one file already exists and is overwritten. Its name was already in its folder, so no
    // folder flush is required for it.
    if (t.path.ends_with("base/1/small")) {
      std::ofstream(t.path) << "old";
      t.overwrite = true;
      overwritten = t.path;
    }
  }
  std::vector<std::string> steps;
  // Every durability step is recorded as text such as "flush <path>".
  platform::fs::SetDurabilityTrace([&](const std::string& step) { steps.push_back(step); });
  reader.ExtractFiles(targets);
  // The trace is cleared before steps goes out of scope, so later calls cannot write into a
  // destroyed vector.
  platform::fs::SetDurabilityTrace({});
  for (const auto& t : targets) {
    SCOPED_TRACE(t.path);
    const auto file = std::find(steps.begin(), steps.end(), "flush " + t.path);
    ASSERT_NE(file, steps.end());
    if (t.path == overwritten) continue;
    // The search starts at the file's own flush, so the folder flush must come after it, not
    // merely somewhere in the trace.
    EXPECT_NE(std::find(file, steps.end(), "flush " + fs::path(t.path).parent_path().string()), steps.end());
  }
}

TEST(ZipParallelReader, ReadsTheDirectoryLibzipReads) {
  TempDir dir;
  const std::string archive = WriteArchive(dir.str() + "/a.zip", Files());
  zip::Reader reader;
  reader.OpenFile(archive);
  const int fd = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto records = zip::detail::ReadDirectory(fd);
  ::close(fd);
  ASSERT_TRUE(records.has_value());
  // Records are compared with Entries by position, which requires both to list entries in the same
  // order.
  ASSERT_EQ(records->size(), reader.Entries().size());
  for (std::size_t i = 0; i < records->size(); ++i) {
    EXPECT_EQ((*records)[i].size, reader.Entries()[i].size) << i;
    EXPECT_EQ((*records)[i].compressedSize, reader.Entries()[i].compressedSize) << i;
  }
  // Data before the archive shifts every offset: left to libzip.
  const std::string shifted = dir.str() + "/shifted.zip";
  // Six bytes before the archive shift every stored offset. ReadDirectory must then refuse with
  // nullopt rather than read from the wrong places.
  WriteBytes(shifted, "prefix" + ReadFile(archive));
  const int fd2 = ::open(shifted.c_str(), O_RDONLY);
  ASSERT_GE(fd2, 0);
  EXPECT_FALSE(zip::detail::ReadDirectory(fd2).has_value());
  ::close(fd2);
}

TEST(ZipParallelReader, ReadsAZip64Directory) {
  TempDir dir;
  const std::string archive = dir.str() + "/many.zip";
  // The end record holds the entry count in 16 bits, so 65546 entries cannot fit there.
  constexpr int kCount = 65536 + 10;  // the entry count needs ZIP64
  {
    zip::Writer writer(archive);
    for (int i = 0; i < kCount; ++i) writer.AddMemory("f/" + std::to_string(i), std::to_string(i));
    writer.Commit();
  }
  const int fd = ::open(archive.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const auto records = zip::detail::ReadDirectory(fd);
  ::close(fd);
  ASSERT_TRUE(records.has_value());
  EXPECT_EQ(records->size(), static_cast<std::size_t>(kCount));
  zip::Reader reader;
  reader.OpenFile(archive);
  EXPECT_TRUE(reader.TestAll().empty());
}

TEST(ZipParallelReader, DamageIsFoundInWholeAndStreamedEntries) {
  TempDir dir;
  const auto files = Files();
  const std::string archive = WriteArchive(dir.str() + "/a.zip", files);
  std::string bytes = ReadFile(archive);
  for (const std::string name : {"global/text", "base/2/large"}) {
    // The damage starts 20000 bytes into the data of each of the two large entries. XOR with 0x5a
    // changes every one of the 8 bytes.
    const std::size_t at = DataOffset(bytes, HeaderOf(bytes, name)) + 20000;
    for (std::size_t i = at; i < at + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  }
  WriteBytes(archive, bytes);
  for (unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    zip::Reader reader;
    reader.OpenFile(archive);
    reader.SetThreads(threads);
    // The same list is expected with one and with two threads. It gives the names with backslash
    // separators, base/2/large first.
    EXPECT_EQ(reader.TestAll(), (std::vector<std::string>{"base\\2\\large", "global\\text"}));
    const fs::path out = dir.path() / ("out" + std::to_string(threads));
    auto targets = TargetsBelow(reader, out);
    try {
      reader.ExtractFiles(targets);
      ADD_FAILURE() << "a damaged entry was unpacked";
    } catch (const zip::Error& e) {
      // Either damaged name is accepted, since the test does not fix which entry fails first.
      EXPECT_TRUE(Contains(e.what(), "base/2/large") || Contains(e.what(), "global/text")) << e.what();
      EXPECT_TRUE(Contains(e.what(), "damaged")) << e.what();
    }
    // Neither damaged entry may leave a file behind at its target.
    EXPECT_FALSE(fs::exists(out / "base/2/large"));
    EXPECT_FALSE(fs::exists(out / "global/text"));
  }
}

TEST(ZipParallelReader, WhatIsInTheWayIsNeitherReplacedNorFollowed) {
  TempDir dir;
  const std::string archive = WriteArchive(dir.str() + "/a.zip", {{"one", "new one"}, {"two", "new two"}});
  zip::Reader reader;
  reader.OpenFile(archive);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const std::string kept = dir.write("elsewhere/kept", "kept");
  // Without overwrite, both a regular file and a symlink at the target must be refused with
  // EEXIST. The symlink must also not be followed to its target.
  for (bool link : {false, true}) {
    SCOPED_TRACE(link);
    fs::remove(out / "one");
    if (link)
      fs::create_symlink(kept, out / "one");
    else
      WriteBytes((out / "one").string(), "old one");
    zip::FileTarget t;
    t.index = *reader.FindEntry("one");
    t.path = (out / "one").string();
    try {
      reader.ExtractFiles({t});
      ADD_FAILURE() << "wrote over what was there";
    } catch (const zip::Error& e) {
      EXPECT_TRUE(Contains(e.what(), t.path)) << e.what();
      EXPECT_TRUE(Contains(e.what(), "File exists")) << e.what();
      EXPECT_EQ(e.path(), t.path);
      EXPECT_EQ(e.errorNumber(), EEXIST);
    }
    // The symlink's target keeps its bytes in both rounds.
    EXPECT_EQ(ReadFile(kept), "kept");
    if (!link) {
      EXPECT_EQ(ReadFile((out / "one").string()), "old one");
    }
  }
  // A folder that is missing: the path and the system's reason.
  zip::FileTarget t;
  t.index = *reader.FindEntry("two");
  // The folder "missing" is never created, so opening the target fails and the error carries the
  // full path and ENOENT.
  t.path = (out / "missing/two").string();
  try {
    reader.ExtractFiles({t});
    ADD_FAILURE() << "wrote into a missing folder";
  } catch (const zip::Error& e) {
    EXPECT_TRUE(Contains(e.what(), t.path)) << e.what();
    EXPECT_TRUE(Contains(e.what(), "No such file or directory")) << e.what();
    EXPECT_EQ(e.path(), t.path);
    EXPECT_EQ(e.errorNumber(), ENOENT);
  }
}

TEST(ZipParallelReader, AHostileNameStopsEverythingBeforeAnyWrite) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // The second stored name climbs out of the folder with "..", even though its target path points
  // inside out.
  const std::string archive = LibzipArchive(dir.str() + "/h.zip", {{"good.txt", "fine"}, {"../evil.txt", "evil"}});
  zip::Reader reader;
  reader.OpenFile(archive);
  std::vector<zip::FileTarget> targets(2);
  targets[0].index = 0;
  targets[0].path = (out / "good.txt").string();
  targets[1].index = 1;
  targets[1].path = (out / "evil.txt").string();
  try {
    reader.ExtractFiles(targets);
    ADD_FAILURE() << "unpacked a hostile name";
  } catch (const zip::Error& e) {
    EXPECT_TRUE(Contains(e.what(), "../evil.txt")) << e.what();
  }
  // Not even good.txt was written, so stored names are checked for all targets before any file is
  // written.
  EXPECT_TRUE(fs::is_empty(out));
}

TEST(ZipParallelReader, EncryptedAndInMemoryArchivesAreUnpackedThroughLibzip) {
  TempDir dir;
  const std::vector<Content> files = {{"a", TextBytes(100000)}, {"b/c", RandomBytes(5000, 3)}};
  const std::string encrypted = WriteArchive(dir.str() + "/e.zip", files, "Secret-1");
  const std::string plain = WriteArchive(dir.str() + "/p.zip", files);
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    zip::Reader reader;
    if (variant == 0) {
      reader.OpenFile(encrypted);
      // The encrypted archive opens only with the same password it was written with.
      reader.SetPassword("Secret-1");
    } else {
      // The plain archive is handed over as bytes, not as a path.
      reader.OpenMemory(ReadFile(plain));
    }
    EXPECT_TRUE(reader.TestAll().empty());
    const fs::path out = dir.path() / ("out" + std::to_string(variant));
    reader.ExtractFiles(TargetsBelow(reader, out));
    for (const auto& f : files) EXPECT_EQ(ReadFile((out / f.name).string()), f.data) << f.name;
  }
}

TEST(ZipParallelReader, ProgressRisesToTheEndAndCancelStops) {
  TempDir dir;
  const std::string archive = WriteArchive(dir.str() + "/a.zip", Files());
  zip::Reader reader;
  reader.OpenFile(archive);
  std::vector<double> seen;
  reader.SetProgress([&](double f) { seen.push_back(f); });
  EXPECT_TRUE(reader.TestAll().empty());
  // One report at the start, one per entry and per piece of the streamed entry, one at the end.
  ASSERT_GE(seen.size(), 2u + 5u + 10u);
  // Reports never go down, begin at exactly 0 and end at exactly 1.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_DOUBLE_EQ(seen.front(), 0.0);
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  reader.SetProgress({});

  for (int cancelAt : {1, 3}) {
    SCOPED_TRACE(cancelAt);
    int calls = 0;
    // The callback counts its calls and answers true first on call cancelAt. The check on calls
    // then shows nothing asks again after that.
    reader.SetCancel([&] { return ++calls >= cancelAt; });
    EXPECT_THROW(reader.TestAll(), zip::Cancelled);
    EXPECT_EQ(calls, cancelAt) << "stops at the first true answer";
    const fs::path out = dir.path() / ("out" + std::to_string(cancelAt));
    // The counter restarts so ExtractFiles is held to the same number of calls as TestAll.
    calls = 0;
    EXPECT_THROW(reader.ExtractFiles(TargetsBelow(reader, out)), zip::Cancelled);
    EXPECT_EQ(calls, cancelAt);
  }
  reader.SetCancel({});
  // A callback's own exception goes through as it is.
  reader.SetProgress([](double f) {
    if (f > 0) throw std::runtime_error("from the callback");
  });
  EXPECT_THROW(reader.TestAll(), std::runtime_error);
}

}  // namespace

namespace {

TEST(ZipParallelReader, OverwriteWritesOverAFileOfOneLinkAndCutsItToSize) {
  TempDir dir;
  const std::string archive = WriteArchive(dir.str() + "/a.zip", {{"short", "new"}, {"long", TextBytes(100000)}});
  zip::Reader reader;
  reader.OpenFile(archive);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // The existing file is longer than the new contents, so an overwrite that did not cut the file
  // would leave old bytes after "new".
  WriteBytes((out / "short").string(), TextBytes(50000, 9));  // longer than the entry
  WriteBytes((out / "long").string(), "old");
  ::chmod((out / "short").c_str(), 0644);
  std::vector<zip::FileTarget> targets(2);
  targets[0].index = *reader.FindEntry("short");
  targets[0].path = (out / "short").string();
  targets[1].index = *reader.FindEntry("long");
  targets[1].path = (out / "long").string();
  for (auto& t : targets) t.overwrite = true;
  // No mode is set on these targets.
  reader.ExtractFiles(targets);
  EXPECT_EQ(ReadFile((out / "short").string()), "new");
  EXPECT_EQ(ReadFile((out / "long").string()), TextBytes(100000));
  struct stat st {};
  ASSERT_EQ(stat((out / "short").c_str(), &st), 0);
  // The file's earlier 0644 is not kept; the unpacked file ends up 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // A second link would carry the new bytes elsewhere; a link in its place is not followed.
  const std::string other = dir.write("elsewhere/other", "other");
  fs::remove(out / "short");
  // The hard link gives the file two names, so writing into it would also change "other".
  fs::create_hard_link(other, out / "short");
  fs::remove(out / "long");
  // A symlink now sits where "long" was, and its target must not be written through.
  fs::create_symlink(other, out / "long");
  for (const auto& t : targets) {
    SCOPED_TRACE(t.path);
    try {
      reader.ExtractFiles({t});
      ADD_FAILURE() << "wrote over a file of two links or through a link";
    } catch (const zip::Error& e) {
      EXPECT_TRUE(Contains(e.what(), t.path)) << e.what();
    }
    // After each refused target, the shared file still holds "other".
    EXPECT_EQ(ReadFile(other), "other");
  }
}

}  // namespace
