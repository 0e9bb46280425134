/*
 * Reads and writes zip archives on top of libzip, and hands plain file work to a parallel reader
 * and writer when the archive allows it. Reader::Impl holds the open libzip archive, the entry
 * list built once at open time and a name index that ignores case and separator. Every libzip
 * read, test and extract goes through Stream, which checks the bytes against the directory sizes
 * and feeds a Tracker for progress and cancel. Writer::Impl only collects entries until Commit.
 * Commit writes them into a reserved temporary file next to the target, using the parallel writer
 * or, for enciphered or extended archives, libzip, and then renames that file onto the target.
 */
#include "platform/zip_archive.h"

#include "platform/filesystem.h"
#include "platform/heap.h"
#include "platform/zip_parallel_reader.h"
#include "platform/zip_parallel_writer.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::zip {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// libzip handles

struct ArchiveDiscard {
  // zip_discard frees the archive without writing anything back; after a successful zip_close the
  // pointer must be release()d instead, as CommitLibzip does.
  void operator()(zip_t* za) const noexcept { zip_discard(za); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

struct FileClose {
  // The deleter drops zip_fclose's result; Stream releases the pointer and calls zip_fclose itself
  // where that result matters.
  void operator()(zip_file_t* zf) const noexcept { zip_fclose(zf); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

// A source that libzip does not own yet; release() once libzip has taken it over.
struct SourceFree {
  void operator()(zip_source_t* src) const noexcept { zip_source_free(src); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// zip_error_t on the stack, finished on every path.
class ZipErrorHolder {
 public:
  ZipErrorHolder() { zip_error_init(&error_); }
  // With a code, text() describes that libzip error code; ErrorText relies on this.
  explicit ZipErrorHolder(int code) { zip_error_init_with_code(&error_, code); }
  ~ZipErrorHolder() { zip_error_fini(&error_); }
  // A copy would run zip_error_fini twice on the same zip_error_t.
  ZipErrorHolder(const ZipErrorHolder&) = delete;
  ZipErrorHolder& operator=(const ZipErrorHolder&) = delete;
  zip_error_t* get() { return &error_; }
  std::string text() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

// Turns a bare libzip error code, such as the one zip_open reports, into libzip's message.
std::string ErrorText(int code) {
  ZipErrorHolder error(code);
  return error.text();
}

// ---------------------------------------------------------------------------------------------
// Small helpers

constexpr std::size_t kChunk = 64 * 1024;
// An entry read into memory goes in pieces this large, between which progress and cancel are heard.
constexpr std::size_t kDirectPiece = 1 << 20;

// Overwrites a secret before its memory is given back.
void Wipe(std::string& secret) noexcept {
  // explicit_bzero is not optimised away even though the string is cleared right after.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void CheckPassword(const std::string& password) {
  // libzip takes the password as a C string, so a NUL would silently cut it short.
  if (password.find('\0') != std::string::npos) throw Error("the archive password must not contain a NUL byte");
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Only A-Z are folded, so names with non-ASCII letters match by exact bytes.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Key for FindEntry: "\" separators, ASCII lower case.
std::string LookupKey(const std::string& name) {
  std::string key(name);
  // For example "Docs/Read.ME" becomes "docs\read.me", so FindEntry("DOCS\\read.me") finds it.
  for (char& c : key) c = (c == '/') ? '\\' : AsciiLower(c);
  return key;
}

// Splits a stored name into its path components (both separators), dropping empty and "."
// components. Throws Error naming the entry when the name would leave the target folder:
// absolute, drive-like ("C:..."), or with a ".." component.
std::vector<std::string> SafeComponents(const std::string& name) {
  // reject only builds the Error, so each check can throw it at its own point.
  auto reject = [&](const char* why) { return Error("unsafe entry name " + Quote(name) + ": " + why); };
  if (name.empty()) throw reject("empty name");
  if (IsSeparator(name.front())) throw reject("absolute path");
  // Only an ASCII letter followed by ':' counts as a drive; "1:x" or "ab:c" pass as ordinary
  // names.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    throw reject("drive prefix");
  std::vector<std::string> parts;
  std::string part;
  // flush ends one component. ".." is refused anywhere, even in "a/../b". Empty components from
  // doubled or trailing separators are dropped, and so is ".". Example: "./a//b/" gives {"a",
  // "b"}.
  auto flush = [&] {
    if (part == "..") throw reject("'..' component");
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  };
  for (char c : name) {
    if (IsSeparator(c))
      flush();
    else
      part += c;
  }
  // The last component has no separator after it.
  flush();
  return parts;
}

// Entry name for the Writer: "\" becomes "/"; unsafe names are refused (the reader would
// refuse to extract them anyway).
std::string NormaliseEntryName(const std::string& entryName, bool directory) {
  std::string name(entryName);
  std::replace(name.begin(), name.end(), '\\', '/');
  // SafeComponents only validates here; the returned name keeps its own spelling, such as "./a" or
  // doubled separators.
  const auto parts = SafeComponents(name);
  // A name made only of dots and separators, such as "./", has no component and is refused.
  if (parts.empty()) throw Error("invalid entry name " + Quote(entryName));
  // Example: AddFile with "a\b\" becomes "a/b/" and is refused, while AddDirectory with "a\b"
  // becomes "a/b/".
  if (!directory && name.back() == '/') throw Error("file entry name " + Quote(entryName) + " ends with a separator");
  if (directory && name.back() != '/') name += '/';
  return name;
}

// Permission bits a newly created file gets (mkstemp gives 0600; archives and extracted files
// should follow the umask like any other file). Read from /proc to avoid the racy umask().
mode_t NewFileMode() {
  // 022 is kept when /proc cannot be read, has no Umask line, or holds a value stoul rejects.
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        // The value after "Umask:" is octal with leading white space, which stoul skips.
        mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
      }
      break;
    }
  }
  // Example: umask 027 gives 0666 & ~027 = 0640.
  return 0666 & ~mask;
}

// A uniquely named temporary file (prefix + "-XXXXXX") for the file target, in target's
// folder so that it can be renamed onto it; removed unless MoveTo succeeds.
class TempFile {
 public:
  TempFile(const std::string& prefix, const std::string& target) {
    path_ = prefix + "-XXXXXX";
    // mkstemp replaces the six X in place, so path_ holds the real name afterwards.
    fd_ = ::mkstemp(path_.data());
    if (fd_ < 0) {
      const int err = errno;
      // An empty path_ tells the destructor there is nothing to unlink.
      path_.clear();
      throw FileError("cannot create a temporary file next to " + Quote(target), target, err);
    }
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  }
  ~TempFile() {
    CloseFd();
    // Unlinks only while path_ is set, so a file already moved by MoveTo is left alone.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

  void Write(const char* data, std::size_t size) {
    // write may take less than asked; the loop goes on from where it stopped and retries on EINTR.
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError("cannot write " + Quote(path_), path_, errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void CloseFd() noexcept {
    if (fd_ >= 0) ::close(fd_);
    // With fd_ at -1, a second call and the destructor do nothing.
    fd_ = -1;
  }
  // Closes (checking for write errors), gives the file mode (the usual permissions when 0)
  // and moves it onto target. With flush the file is on disk before the rename and the rename
  // before the answer.
  void MoveTo(const std::string& target, mode_t mode = 0, bool flush = false) {
    if (fd_ >= 0) {
      const int fd = fd_;
      // fd_ is cleared before close so the destructor does not close it again; close can report a
      // delayed write error, hence its result is checked.
      fd_ = -1;
      if (::close(fd) != 0) throw FileError("cannot write " + Quote(path_), path_, errno);
    }
    // An explicit mode wins; 0 asks for the umask-derived default in place of mkstemp's 0600.
    if (::chmod(path_.c_str(), mode != 0 ? mode : NewFileMode()) != 0)
      throw FileError("cannot set the permissions of " + Quote(path_), path_, errno);
    if (flush) {
      try {
        platform::fs::DurableRename(path_, target);
      } catch (const platform::fs::Error& e) {
        // DurableRename's errors are rewrapped so callers see only FileError.
        throw FileError(e.what(), e.path(), e.errorNumber());
      }
    } else if (::rename(path_.c_str(), target.c_str()) != 0) {
      throw FileError("cannot rename " + Quote(path_) + " to " + Quote(target), path_, errno);
    }
    // The file now lives at target; clearing path_ keeps the destructor from unlinking it.
    path_.clear();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Progress and cancel bookkeeping for reader operations. Each entry weighs its size + 1,
// so empty entries advance the progress too.
class Tracker {
 public:
  // Holds references to the callbacks, so it must not outlive them; every Tracker here is a local
  // inside a Reader method.
  Tracker(const ProgressCallback& progress, const CancelCallback& cancel, double totalWeight)
      : progress_(progress), cancel_(cancel), total_(totalWeight) {}

  void CheckCancel() const {
    if (cancel_ && cancel_()) throw Cancelled();
  }
  void BeginEntry(const Entry& e) {
    // base_ is where this entry starts within the overall weight.
    base_ = done_;
    weight_ = static_cast<double>(e.size) + 1.0;
  }
  // bytes of the current entry read so far
  void Chunk(std::uint64_t bytes) {
    // Capped at weight_ - 1 so the last unit is only counted by EndEntry. Example: one 200-byte
    // entry has a total of 201; after 100 bytes the report is 100/201, and EndEntry reports
    // 201/201 = 1.
    Report(base_ + std::min(static_cast<double>(bytes), weight_ - 1.0));
    CheckCancel();
  }
  void EndEntry() {
    // Advances by the whole weight even when fewer bytes were read, as happens when TestAll ends a
    // failed entry.
    done_ = base_ + weight_;
    Report(done_);
  }
  void Start() {
    Report(0.0);
    CheckCancel();
  }

 private:
  void Report(double done) {
    if (!progress_) return;
    // A total of zero means nothing to do and reports completion; min keeps rounding from passing
    // 1.
    progress_(total_ > 0 ? std::min(done / total_, 1.0) : 1.0);
  }

  const ProgressCallback& progress_;
  const CancelCallback& cancel_;
  double total_ = 0;
  double done_ = 0;
  double base_ = 0;
  double weight_ = 0;
};

// The same weight the Tracker gives an entry, used to sum totals up front.
double Weight(const Entry& e) { return static_cast<double>(e.size) + 1.0; }

}  // namespace

// =============================================================================================
// Reader

struct Reader::Impl {
  // Archive bytes of OpenMemory. Declared before `archive` so that it is destroyed after it;
  // Close() also releases them in that order.
  std::string memory;
  ArchivePtr archive;
  // Empty for an in-memory archive; Describe and OpenParallel rely on that.
  std::string fileName;
  std::string password;
  ProgressCallback progress;
  CancelCallback cancel;
  // 0 means no limit.
  std::uint64_t sizeLimit = 0;
  std::vector<Entry> entries;
  // Maps the LookupKey of each fullName to its entry index.
  std::unordered_map<std::string, int> lookup;
  unsigned threads = 0;
  // The central directory as the parallel reader reads it; read once, on first use.
  bool recordsRead = false;
  std::optional<std::vector<detail::DirectoryRecord>> records;

  // The password is wiped only here; Close keeps it, so a reopened archive uses it again.
  ~Impl() {
    Close();
    Wipe(password);
  }

  void Close() noexcept {
    archive.reset();
    // Swapping with an empty string frees the buffer, which clear would keep.
    std::string().swap(memory);
    fileName.clear();
    entries.clear();
    lookup.clear();
    // The directory cache belongs to the old archive, so it is read again for the next one.
    recordsRead = false;
    records.reset();
  }

  // The archive file opened for the parallel reader, or -1 when these entries are read through
  // libzip: an archive in memory, encrypted entries, a layout the parallel reader does not take.
  int OpenParallel(const std::vector<int>& indexes) {
    if (fileName.empty()) return -1;
    // One encrypted entry among those asked for sends all of them to libzip.
    for (int i : indexes)
      if (entries[static_cast<std::size_t>(i)].encrypted) return -1;
    // Each call opens a fresh descriptor; the caller closes it.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!recordsRead) {
      // The directory is parsed at most once per open archive, even when parsing fails, so a
      // layout the parallel reader refuses is not tried again.
      recordsRead = true;
      records = detail::ReadDirectory(fd);
      // Both read one directory in one order; anything else leaves it to libzip.
      if (records && records->size() != entries.size()) records.reset();
      // Entries are matched by position on size and compressed size; one mismatch drops the cache
      // for all later calls.
      for (std::size_t i = 0; records && i < entries.size(); ++i)
        if ((*records)[i].size != entries[i].size || (*records)[i].compressedSize != entries[i].compressedSize)
          records.reset();
    }
    if (!records) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // The job points into this Impl (entries, records, callbacks), so it is only usable while the
  // archive stays open. records must be set, which a descriptor from OpenParallel guarantees.
  detail::ParallelJob Job(int fd) const {
    detail::ParallelJob job;
    job.fd = fd;
    job.describe = Describe();
    job.path = fileName;
    job.entries = &entries;
    job.records = &*records;
    job.progress = &progress;
    job.cancel = &cancel;
    job.threads = threads;
    return job;
  }

  std::string Describe() const {
    return fileName.empty() ? std::string("in-memory archive") : "archive " + Quote(fileName);
  }

  void RequireOpen() const {
    if (!archive) throw Error("no archive is open");
  }

  void LoadEntries() {
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) throw Error("cannot list " + Describe());
    entries.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      // An entry without a name cannot be looked up or extracted, so it fails the whole open.
      if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
          st.name == nullptr)
        throw Error("cannot read entry " + std::to_string(i) + " of " + Describe() + ": " +
                    zip_strerror(archive.get()));
      Entry e;
      e.index = static_cast<int>(i);
      e.storedName = st.name;
      std::string full(e.storedName);
      // Either separator splits the name: "a/b\c.txt" gives pathPart "a\b\" and fileName "c.txt",
      // and a folder "d/" gives pathPart "d\" and an empty fileName.
      std::replace(full.begin(), full.end(), '/', '\\');
      const auto cut = full.find_last_of('\\');
      if (cut == std::string::npos) {
        e.fileName = full;
      } else {
        e.pathPart = full.substr(0, cut + 1);
        e.fileName = full.substr(cut + 1);
      }
      // Sizes that libzip does not report stay as Entry sets them.
      if (st.valid & ZIP_STAT_SIZE) e.size = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) e.compressedSize = st.comp_size;
      e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
      zip_uint8_t opsys = 0;
      zip_uint32_t attributes = 0;
      // Only entries made on Unix have their mode read, from the high 16 bits of the external
      // attributes.
      if (zip_file_get_external_attributes(archive.get(), i, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX)
        e.unixMode = attributes >> 16;
      // Names that differ only in case or separator share one key, so FindEntry returns the lowest
      // index.
      lookup.emplace(LookupKey(e.fullName()), e.index);  // first of equal names wins
      entries.push_back(std::move(e));
    }
  }

  void Opened(zip_t* za, std::string name) {
    // Ownership of za is taken first, so a failing LoadEntries leaves nothing open: Close discards
    // the archive and the entries already listed.
    archive.reset(za);
    fileName = std::move(name);
    try {
      LoadEntries();
    } catch (...) {
      Close();
      throw;
    }
  }

  const Entry& EntryAt(int index) const {
    // Also checks that an archive is open, so callers need no separate RequireOpen.
    RequireOpen();
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
      throw Error("no entry " + std::to_string(index) + " in " + Describe());
    return entries[static_cast<std::size_t>(index)];
  }

  void CheckSize(const Entry& e) const {
    // Judged on the declared size only; Stream then refuses data past that size, so the limit also
    // bounds what is actually read.
    if (sizeLimit != 0 && e.size > sizeLimit)
      throw Error("entry " + Quote(e.storedName) + " of " + Describe() + " declares " + std::to_string(e.size) +
                  " bytes, more than the limit of " + std::to_string(sizeLimit));
  }

  // Maps libzip codes to a reason. When the entry is encrypted, the codes that show corrupt data
  // also name a wrong password as a possible cause.
  Error ReadError(const Entry& e, int code, const std::string& libzipText) const {
    std::string why;
    switch (code) {
      case ZIP_ER_WRONGPASSWD:
        why = "wrong password";
        break;
      case ZIP_ER_NOPASSWD:
        why = "the entry is encrypted and no password is set";
        break;
      case ZIP_ER_ENCRNOTSUPP:
        why = "unsupported encryption method";
        break;
      case ZIP_ER_COMPNOTSUPP:
        why = "unsupported compression method";
        break;
      case ZIP_ER_CRC:
      case ZIP_ER_ZLIB:
      case ZIP_ER_COMPRESSED_DATA:
      case ZIP_ER_EOF:
      case ZIP_ER_INCONS:
        why = (e.encrypted ? "wrong password or damaged data (" : "damaged data (") + libzipText + ")";
        break;
      default:
        why = libzipText;
    }
    return Error("cannot read entry " + Quote(e.storedName) + " of " + Describe() + ": " + why);
  }

  // Reads one entry to its end (so that libzip checks the CRC), handing each chunk to sink.
  // With into (room for the declared size), the data is read straight there.
  template <class Sink>
  void Stream(const Entry& e, Sink&& sink, Tracker& tracker, char* into = nullptr) const {
    // BeginEntry comes before anything that can throw, so TestAll's EndEntry after a failure uses
    // this entry's base and weight.
    tracker.BeginEntry(e);
    tracker.CheckCancel();
    zip_t* za = archive.get();
    // An empty password is passed as null, as if none were set.
    FilePtr file(zip_fopen_index_encrypted(za, static_cast<zip_uint64_t>(e.index), 0,
                                           password.empty() ? nullptr : password.c_str()));
    if (!file) {
      // A failed open leaves its error on the archive rather than on a file; it is cleared so it
      // cannot show up in a later message.
      zip_error_t* err = zip_get_error(za);
      Error error = ReadError(e, zip_error_code_zip(err), zip_error_strerror(err));
      zip_error_clear(za);
      throw error;
    }
    // With into, the buffer only takes what comes past the declared size: damage.
    std::vector<char> buffer(into != nullptr ? 1 : kChunk);
    std::uint64_t total = 0;
    for (;;) {
      // Reads land in into until the declared size is reached; after that, one-byte reads into
      // buffer only detect excess data.
      const bool direct = into != nullptr && total < e.size;
      char* const at = direct ? into + total : buffer.data();
      // Example: a declared 3 MiB entry is read in direct pieces of at most 1 MiB each, then a
      // one-byte read must return 0.
      const std::uint64_t room = direct ? std::min<std::uint64_t>(e.size - total, kDirectPiece) : buffer.size();
      const zip_int64_t n = zip_fread(file.get(), at, room);
      if (n < 0) {
        zip_error_t* err = zip_file_get_error(file.get());
        throw ReadError(e, zip_error_code_zip(err), zip_error_strerror(err));
      }
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      // The declared size bounds what is kept; more data is damage, found before it is stored.
      if (total > e.size)
        throw Error("cannot read entry " + Quote(e.storedName) + " of " + Describe() +
                    ": size differs from the directory");
      // In direct mode sink gets a pointer into into; Read passes a sink that ignores it.
      sink(at, static_cast<std::size_t>(n));
      tracker.Chunk(total);
    }
    // release() lets the result of zip_fclose, a libzip error code, be checked rather than dropped
    // by FilePtr's deleter.
    const int rc = zip_fclose(file.release());
    if (rc != 0) throw ReadError(e, rc, ErrorText(rc));
    // Fewer bytes than declared is damage too.
    if (total != e.size)
      throw Error("cannot read entry " + Quote(e.storedName) + " of " + Describe() +
                  ": size differs from the directory");
    tracker.EndEntry();
  }

  std::string Read(const Entry& e, Tracker& tracker) const {
    std::string out;
    // A declared size beyond the limit (1 GiB without one) may be a lie: such an entry grows
    // as it is read instead of taking that much at once.
    const std::uint64_t cap = sizeLimit != 0 ? sizeLimit : std::uint64_t{1} << 30;
    // Example: with no limit, a 10 MiB entry is read in place, while an entry declaring 2 GiB
    // starts with 1 GiB reserved and grows by append.
    if (e.size <= cap) {
      // Inflated in place: no chunk is copied, and the string is allocated once.
      out.reserve(static_cast<std::size_t>(e.size));
      heap::PreferLargePages(out.data(), out.capacity());
      // resize makes the declared size addressable so that Stream can write straight into
      // out.data().
      out.resize(static_cast<std::size_t>(e.size));
      Stream(
          e, [](const char*, std::size_t) {}, tracker, out.data());
      return out;
    }
    // The reserve is only a start; append grows past it as data arrives.
    out.reserve(static_cast<std::size_t>(cap));
    Stream(
        e, [&](const char* data, std::size_t n) { out.append(data, n); }, tracker);
    return out;
  }

  // Writes a file entry to target through a temporary file, so a failed read leaves any
  // existing file at target untouched.
  void ExtractTo(const Entry& e, const fs::path& target, Tracker& tracker) const {
    std::error_code ec;
    // Missing parent folders are created first; an existing one is no error.
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw Error("cannot create folder " + Quote(target.parent_path().string()) + ": " + ec.message());
    // A short name of its own: target + suffix could exceed the longest file name.
    TempFile temp((target.parent_path() / ".tvx-part").string(), target.string());
    Stream(
        e, [&](const char* data, std::size_t n) { temp.Write(data, n); }, tracker);
    // Called with no mode and no flush, so the extracted file gets the umask-derived permissions.
    temp.MoveTo(target.string());
  }

  // Target of an entry below folder; throws for unsafe names before anything is written.
  static fs::path TargetOf(const Entry& e, const fs::path& folder, bool withPath) {
    const auto parts = SafeComponents(e.storedName);
    // A file entry with no component, such as ".", has nothing to be named after; a folder entry
    // without one maps to folder itself.
    if (parts.empty() && !e.isDirectory()) throw Error("unsafe entry name " + Quote(e.storedName));
    fs::path target = folder;
    if (withPath) {
      // The path is rebuilt from the cleaned components, so "a/./b" lands at folder/a/b.
      for (const auto& p : parts) target /= p;
    } else if (!e.isDirectory()) {
      // Without paths only the last component is kept; a folder entry then maps to folder itself.
      target /= parts.back();
    }
    return target;
  }

  static void MakeFolder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // An existing non-folder at path fails here even when create_directories reports no error.
    if (ec || !fs::is_directory(path))
      throw Error("cannot create folder " + Quote(path.string()) + (ec ? ": " + ec.message() : std::string()));
  }
};

Reader::Reader() : impl_(std::make_unique<Impl>()) {}
Reader::~Reader() = default;

namespace {

// libzip refuses an archive with two entries of one name without saying which; opened without
// that check, the archive tells.
[[noreturn]] void ThrowDuplicate(zip_t* lenient, const std::string& where) {
  // Takes ownership of the lenient archive so it is discarded however this ends; a null archive,
  // from a failed lenient open, leads to the generic message.
  ArchivePtr archive(lenient);
  std::unordered_set<std::string> seen;
  const zip_int64_t count = archive ? zip_get_num_entries(archive.get(), 0) : 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // The first raw name seen twice is the one reported.
    if (name != nullptr && !seen.insert(name).second) throw DuplicateEntry(where, name);
  }
  // Without a repeated raw name, libzip's generic message is all that can be said.
  throw Error(where + ": " + ErrorText(ZIP_ER_EXISTS));
}

}  // namespace

void Reader::OpenFile(const std::string& path) {
  Close();
  int code = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency while opening.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  // errno is saved at once, before any other call can change it.
  const int systemError = errno;
  // The second, lenient open is made only to name the duplicate; ThrowDuplicate always throws.
  if (!za && code == ZIP_ER_EXISTS) ThrowDuplicate(zip_open(path.c_str(), ZIP_RDONLY, &code), "archive " + Quote(path));
  if (!za) {
    const std::string what = "cannot open archive " + Quote(path);
    ZipErrorHolder error(code);
    if (code == ZIP_ER_NOENT) throw FileError(what, path, ENOENT);
    // A missing file, or a libzip code of the system type with errno set, becomes a FileError;
    // everything else is a DamagedArchive.
    if (zip_error_system_type(error.get()) == ZIP_ET_SYS && systemError != 0) throw FileError(what, path, systemError);
    const auto kind = code == ZIP_ER_NOZIP    ? DamagedArchive::Kind::NotZip
                      : code == ZIP_ER_INCONS ? DamagedArchive::Kind::Inconsistent
                                              : DamagedArchive::Kind::Other;
    throw DamagedArchive(what + ": " + ErrorText(code), kind);
  }
  impl_->Opened(za, path);
}

void Reader::OpenMemory(std::string bytes) {
  Close();
  // libzip would take an empty buffer for an empty archive; it is no archive at all.
  if (bytes.empty()) throw Error("cannot open in-memory archive: " + ErrorText(ZIP_ER_NOZIP));
  // The bytes move into Impl before the source is made, because the source reads them in place and
  // does not free them (last argument 0).
  impl_->memory = std::move(bytes);
  ZipErrorHolder error;
  SourcePtr source(zip_source_buffer_create(impl_->memory.data(), impl_->memory.size(), 0, error.get()));
  if (!source) {
    impl_->Close();
    throw Error("cannot open in-memory archive: " + error.text());
  }
  zip_t* za = zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get());
  if (!za) {
    const bool duplicate = zip_error_code_zip(error.get()) == ZIP_ER_EXISTS;
    // The failed open left the source with this code, so it is freed here.
    source.reset();
    if (duplicate) {
      ZipErrorHolder again;
      zip_t* lenient = nullptr;
      // A second source over the same bytes serves the lenient open; it is freed here if that open
      // fails, and otherwise belongs to the lenient archive.
      if (zip_source_t* second = zip_source_buffer_create(impl_->memory.data(), impl_->memory.size(), 0, again.get())) {
        lenient = zip_open_from_source(second, ZIP_RDONLY, again.get());
        if (lenient == nullptr) zip_source_free(second);
      }
      try {
        ThrowDuplicate(lenient, "in-memory archive");
      } catch (...) {
        // The memory is released only after ThrowDuplicate has discarded the archive reading it,
        // as unwinding runs before this handler.
        impl_->Close();
        throw;
      }
    }
    impl_->Close();
    throw Error("cannot open in-memory archive: " + error.text());
  }
  source.release();  // owned by za now
  // An empty name marks the in-memory case.
  impl_->Opened(za, {});
}

void Reader::Close() { impl_->Close(); }
bool Reader::IsOpen() const { return impl_->archive != nullptr; }
const std::string& Reader::FileName() const { return impl_->fileName; }

void Reader::SetPassword(const std::string& password) {
  // Validated before the old password is wiped, so a refused password leaves the previous one in
  // place.
  CheckPassword(password);
  Wipe(impl_->password);
  impl_->password = password;
}

void Reader::SetProgress(ProgressCallback cb) { impl_->progress = std::move(cb); }
void Reader::SetCancel(CancelCallback cb) { impl_->cancel = std::move(cb); }
// 0 removes the limit.
void Reader::SetEntrySizeLimit(std::uint64_t bytes) { impl_->sizeLimit = bytes; }
std::uint64_t Reader::EntrySizeLimit() const { return impl_->sizeLimit; }

const std::vector<Entry>& Reader::Entries() const { return impl_->entries; }

std::optional<int> Reader::FindEntry(const std::string& name) const {
  // Uses the same key as LoadEntries, so case and separator do not matter; a closed reader has an
  // empty map and finds nothing.
  const auto it = impl_->lookup.find(LookupKey(name));
  if (it == impl_->lookup.end()) return std::nullopt;
  return it->second;
}

std::string Reader::ReadEntry(int index) const {
  const Entry& e = impl_->EntryAt(index);
  // Refuses an oversized entry before any memory is reserved for it.
  impl_->CheckSize(e);
  Tracker tracker(impl_->progress, impl_->cancel, Weight(e));
  tracker.Start();
  return impl_->Read(e, tracker);
}

std::string Reader::ReadEntry(const std::string& name) const {
  // Checked first so a closed reader says so, rather than reporting a missing entry.
  impl_->RequireOpen();
  const auto index = FindEntry(name);
  if (!index) throw Error("no entry " + Quote(name) + " in " + impl_->Describe());
  return ReadEntry(*index);
}

std::string Reader::ExtractEntry(int index, const std::string& folder, bool withPath) const {
  const Entry& e = impl_->EntryAt(index);
  // The name is checked before anything on disk is touched.
  const fs::path target = Impl::TargetOf(e, folder, withPath);
  // Folder entries are only created and return their path, with no progress reports.
  if (e.isDirectory()) {
    Impl::MakeFolder(target);
    return target.string();
  }
  impl_->CheckSize(e);
  Tracker tracker(impl_->progress, impl_->cancel, Weight(e));
  tracker.Start();
  impl_->ExtractTo(e, target, tracker);
  return target.string();
}

void Reader::ExtractAll(const std::string& folder) const {
  impl_->RequireOpen();
  // Check every name first: a hostile entry anywhere stops the extraction before any write.
  std::vector<fs::path> targets;
  double total = 0;
  for (const Entry& e : impl_->entries) {
    targets.push_back(Impl::TargetOf(e, folder, true));
    // Folders add no weight, since only files are read.
    if (!e.isDirectory()) total += Weight(e);
  }
  Tracker tracker(impl_->progress, impl_->cancel, total);
  tracker.Start();
  // folder itself is created even when the archive has no entries.
  Impl::MakeFolder(folder);
  // Entries go in archive order; when one file fails, the error is thrown and earlier files stay
  // extracted.
  for (std::size_t i = 0; i < impl_->entries.size(); ++i) {
    const Entry& e = impl_->entries[i];
    if (e.isDirectory())
      Impl::MakeFolder(targets[i]);
    else
      impl_->ExtractTo(e, targets[i], tracker);
  }
}

std::vector<std::string> Reader::TestAll() const { return TestAll({}, {}); }

std::vector<std::string> Reader::TestAll(const EntryFilter& whole, const EntryInspector& inspect) const {
  impl_->RequireOpen();
  std::vector<int> files, wholeFiles;
  for (const Entry& e : impl_->entries) {
    // Files chosen by whole are read in full for inspect; the rest are only decompressed and
    // checked. Folders are skipped.
    if (!e.isDirectory()) (whole && whole(e) ? wholeFiles : files).push_back(e.index);
  }
  std::vector<int> failedIndexes;
  double total = 0;
  // When the parallel reader takes the streamed files, it tests them itself and returns the failed
  // indexes; whole files always go through libzip below.
  if (const int fd = impl_->OpenParallel(files); fd >= 0) {
    // Closes the descriptor however TestParallel ends.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    failedIndexes = detail::TestParallel(impl_->Job(fd), files);
  } else {
    // Otherwise every file goes through libzip in index order.
    wholeFiles.insert(wholeFiles.end(), files.begin(), files.end());
    std::sort(wholeFiles.begin(), wholeFiles.end());
    files.clear();
  }
  for (int i : wholeFiles) total += Weight(impl_->entries[static_cast<std::size_t>(i)]);
  Tracker tracker(impl_->progress, impl_->cancel, total);
  // Start is skipped when nothing runs here, so no 0 is reported after the parallel part.
  if (!wholeFiles.empty()) tracker.Start();
  for (int i : wholeFiles) {
    const Entry& e = impl_->entries[static_cast<std::size_t>(i)];
    try {
      if (whole && whole(e)) {
        const std::string bytes = impl_->Read(e, tracker);
        inspect(e, bytes);
      } else {
        impl_->Stream(
            e, [](const char*, std::size_t) {}, tracker);
      }
    } catch (const Cancelled&) {
      throw;
    } catch (const Error&) {
      failedIndexes.push_back(i);
      tracker.EndEntry();
    }
  }
  // Sorted so that names from both paths come back in archive order.
  std::sort(failedIndexes.begin(), failedIndexes.end());
  std::vector<std::string> failed;
  for (int i : failedIndexes) failed.push_back(impl_->entries[static_cast<std::size_t>(i)].fullName());
  return failed;
}

void Reader::ExtractFiles(const std::vector<FileTarget>& files) const {
  impl_->RequireOpen();
  std::vector<int> indexes;
  double total = 0;
  // Every name and size first: a hostile entry anywhere stops the extraction before any write.
  for (const FileTarget& f : files) {
    const Entry& e = impl_->EntryAt(f.index);
    if (e.isDirectory()) throw Error("entry " + Quote(e.storedName) + " of " + impl_->Describe() + " is a folder");
    // TargetOf with "/" only runs the name checks; each file goes to its own path.
    Impl::TargetOf(e, "/", true);
    impl_->CheckSize(e);
    indexes.push_back(f.index);
    total += Weight(e);
  }
  // All or none go parallel: one encrypted entry sends every file through libzip.
  if (const int fd = impl_->OpenParallel(indexes); fd >= 0) {
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    detail::ExtractParallel(impl_->Job(fd), files);
    return;
  }
  Tracker tracker(impl_->progress, impl_->cancel, total);
  tracker.Start();
  // Files are written in the order given.
  for (const FileTarget& f : files) {
    const Entry& e = impl_->entries[static_cast<std::size_t>(f.index)];
    int fd = detail::CreateTarget(f);
    try {
      std::uint64_t at = 0;
      impl_->Stream(
          e,
          [&](const char* data, std::size_t n) {
            for (std::size_t done = 0; done < n;) {
              // pwrite at an explicit offset, looping over partial writes and EINTR.
              const ssize_t w = ::pwrite(fd, data + done, n - done, static_cast<off_t>(at));
              if (w < 0 && errno == EINTR) continue;
              if (w < 0) throw FileError("cannot write " + Quote(f.path), f.path, errno);
              done += static_cast<std::size_t>(w);
              at += static_cast<std::uint64_t>(w);
            }
          },
          tracker);
      detail::FinishTarget(f, fd, e.size);
      const int written = fd;
      // fd is cleared before close so the handler below does not close it a second time.
      fd = -1;
      if (::close(written) != 0) throw FileError("cannot write " + Quote(f.path), f.path, errno);
    } catch (...) {
      // On any failure the partly written file is removed and the error passed on; files finished
      // earlier stay.
      if (fd >= 0) ::close(fd);
      ::unlink(f.path.c_str());
      throw;
    }
  }
}

void Reader::SetThreads(unsigned threads) { impl_->threads = threads; }

// =============================================================================================
// Writer

struct Writer::Impl {
  struct Pending {
    detail::PlainEntry entry;
    // A copy of the writer's password at the time of Add.
    std::string password;  // empty: not enciphered
  };

  std::string target;
  std::unique_ptr<TempFile> temp;  // reserved name; the result is written there
  // Bytes of AddMemory entries; a deque keeps their addresses stable.
  std::deque<std::string> buffers;
  // Kept in the order they were added, which is the order they are written.
  std::vector<Pending> entries;
  // Every name added, plus those of an extended archive; duplicates are refused by exact bytes.
  std::unordered_set<std::string> names;
  std::string password;
  ProgressCallback progress;
  CancelCallback cancel;
  // 0 stands for the default, which Add turns into 6.
  int compressionLevel = 0;
  unsigned threads = 0;
  // 0 leaves MoveTo to apply the umask default.
  mode_t fileMode = 0;
  bool flush = false;
  // Cleared by Commit before any work, so a failed Commit cannot be retried.
  bool open = true;
  // Entries are added to a copy of the existing archive, whose entries stay as packed.
  bool extend = false;

  // State of the libzip callbacks during zip_close.
  std::exception_ptr callbackError;
  bool cancelRequested = false;

  ~Impl() {
    temp.reset();  // removes the reserved temporary file
    Wipe(password);
    // Each entry holds its own copy of the password, so each is wiped too.
    for (auto& p : entries) Wipe(p.password);
  }

  void RequireOpen() const {
    if (!open) throw Error("archive " + Quote(target) + " is no longer open (committed or failed)");
  }

  void Add(detail::PlainEntry entry) {
    // Names are compared as normalised, so "a\b" and "a/b" clash while "A" and "a" do not.
    if (!names.insert(entry.name).second)
      throw Error("cannot add entry " + Quote(entry.name) + " in archive " + Quote(target) + ": " +
                  ErrorText(ZIP_ER_EXISTS));
    // Level and password are fixed when the entry is added; a later SetPassword or
    // SetCompressionLevel affects only later entries.
    entry.level = compressionLevel == 0 ? 6 : compressionLevel;
    entries.push_back(Pending{std::move(entry), password});
  }

  bool AnyEncrypted() const {
    return std::any_of(entries.begin(), entries.end(), [](const Pending& p) { return !p.password.empty(); });
  }

  void CommitParallel() {
    std::vector<detail::PlainEntry> plain;
    plain.reserve(entries.size());
    // The copies sent to the parallel writer still point into buffers for memory entries, and
    // buffers stay until Commit ends.
    for (const auto& p : entries) plain.push_back(p.entry);
    detail::WriteParallel(temp->fd(), target, plain, progress, cancel, threads);
  }

  // Enciphered archives go through libzip, which has the traditional PKWARE cipher.
  void CommitLibzip() {
    // An entry with a zeroed tail (zerosFrom set) is refused here, before anything is written.
    for (const Pending& p : entries)
      if (p.entry.zerosFrom != UINT64_MAX)
        throw Error("cannot write " + Quote(p.entry.name) + " with a zeroed tail in enciphered archive " +
                    Quote(target));
    int code = 0;
    // Extending opens the copy made by the constructor; otherwise the temporary file is truncated
    // and a new archive is built in it.
    ArchivePtr archive(zip_open(temp->path().c_str(), extend ? ZIP_CHECKCONS : ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) throw Error("cannot create archive " + Quote(target) + ": " + ErrorText(code));
    zip_t* za = archive.get();
    auto fail = [&](const std::string& what) {
      return Error(what + " in archive " + Quote(target) + ": " + zip_strerror(za));
    };
    for (const Pending& p : entries) {
      const detail::PlainEntry& e = p.entry;
      zip_int64_t index = -1;
      if (e.kind == detail::PlainEntry::Kind::Directory) {
        if (zip_dir_add(za, e.name.c_str(), 0) < 0) throw fail("cannot add folder " + Quote(e.name));
        continue;
      }
      ZipErrorHolder error;
      // A file source is read by libzip only during zip_close; 0 and -1 take the whole file.
      SourcePtr source(e.kind == detail::PlainEntry::Kind::File
                           ? zip_source_file_create(e.sourcePath.c_str(), 0, -1, error.get())
                           : zip_source_buffer_create(e.bytes->data(), e.bytes->size(), 0, error.get()));
      if (!source) throw Error("cannot add entry " + Quote(e.name) + ": " + error.text());
      // zip_file_add takes the source only on success; on failure SourcePtr frees it.
      index = zip_file_add(za, e.name.c_str(), source.get(), 0);
      if (index < 0) throw fail("cannot add entry " + Quote(e.name));
      source.release();  // owned by the archive now
      const auto idx = static_cast<zip_uint64_t>(index);
      // Every file entry is deflated at the level it got in Add.
      if (zip_set_file_compression(za, idx, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(e.level)) != 0)
        throw fail("cannot set compression of entry " + Quote(e.name));
      // Entries without a password stay plain even when others in the same archive are enciphered.
      if (!p.password.empty() && zip_file_set_encryption(za, idx, ZIP_EM_TRAD_PKWARE, p.password.c_str()) != 0)
        throw fail("cannot set encryption of entry " + Quote(e.name));
    }
    // Reset before zip_close, whose callbacks record into them.
    callbackError = nullptr;
    cancelRequested = false;
    // Progress is reported on changes of at least 0.001.
    if (zip_register_progress_callback_with_state(za, 0.001, &Impl::OnProgress, nullptr, this) != 0 ||
        zip_register_cancel_callback_with_state(za, &Impl::OnCancel, nullptr, this) != 0)
      throw fail("cannot register callbacks");
    if (zip_close(za) != 0) {
      const int rc = zip_error_code_zip(zip_get_error(za));
      const std::string text = zip_strerror(za);
      // A callback's exception comes first, then a cancel, then libzip's message, copied while the
      // archive still exists.
      if (callbackError) std::rethrow_exception(callbackError);
      if (rc == ZIP_ER_CANCELLED || cancelRequested) throw Cancelled();
      throw Error("cannot write archive " + Quote(target) + ": " + text);
    }
    archive.release();  // freed by zip_close
    // The callback asked to stop when libzip no longer checks: still leave nothing behind.
    if (callbackError) std::rethrow_exception(callbackError);
    if (cancelRequested) throw Cancelled();
  }

  static void OnProgress(zip_t*, double fraction, void* ud) noexcept {
    auto* self = static_cast<Impl*>(ud);
    // Once a callback has thrown, later progress calls are dropped; the first exception is kept
    // and rethrown after zip_close.
    if (self->callbackError || !self->progress) return;
    try {
      self->progress(fraction);
    } catch (...) {
      self->callbackError = std::current_exception();
    }
  }

  static int OnCancel(zip_t*, void* ud) noexcept {
    auto* self = static_cast<Impl*>(ud);
    // Nonzero asks libzip to stop; once a stop is asked, it is asked again without calling cancel.
    if (self->callbackError || self->cancelRequested) return 1;
    if (!self->cancel) return 0;
    try {
      if (self->cancel()) self->cancelRequested = true;
    } catch (...) {
      self->callbackError = std::current_exception();
    }
    return (self->callbackError || self->cancelRequested) ? 1 : 0;
  }
};

Writer::Writer(std::string path, Mode mode) : impl_(std::make_unique<Impl>()) {
  // An empty path is refused before a temporary file is reserved.
  if (path.empty()) throw Error("no archive path given");
  impl_->target = std::move(path);
  // The temporary file is named target + ".tmp-XXXXXX" in the target's folder, so the final rename
  // stays on one file system.
  impl_->temp = std::make_unique<TempFile>(impl_->target + ".tmp", impl_->target);
  if (mode == Mode::Extend) {
    // The archive at the path stays as it is until Commit moves the extended copy onto it.
    std::ifstream existing(impl_->target, std::ios::binary);
    // A missing archive in Extend mode simply starts a new one.
    if (existing) {
      char buffer[1 << 16];
      // Copies in 64 KiB blocks; the last short read still has gcount() bytes to write.
      while (existing.read(buffer, sizeof buffer) || existing.gcount() > 0) {
        impl_->temp->Write(buffer, static_cast<std::size_t>(existing.gcount()));
      }
      if (existing.bad()) throw Error("cannot read archive " + Quote(impl_->target));
      // Closed so that libzip can open the copy by path.
      impl_->temp->CloseFd();
      // Checked now, so that a damaged archive is refused before anything is added, and its
      // names are known to refuse duplicates.
      int code = 0;
      // Opened without ZIP_CREATE, so the copy must already be a zip.
      zip_t* za = zip_open(impl_->temp->path().c_str(), ZIP_CHECKCONS, &code);
      if (!za) throw Error("cannot open archive " + Quote(impl_->target) + ": " + ErrorText(code));
      const zip_int64_t present = zip_get_num_entries(za, 0);
      for (zip_int64_t i = 0; i < present; ++i)
        if (const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW))
          impl_->names.insert(name);
      // Only the names are kept; CommitLibzip opens the copy again.
      zip_discard(za);
      impl_->extend = true;
    }
  }
}

Writer::~Writer() = default;

void Writer::SetCompressionLevel(int level) {
  // 0 selects the default that Add uses, 6.
  if (level < 0 || level > 9) throw Error("compression level " + std::to_string(level) + " is outside 0..9");
  impl_->compressionLevel = level;
}

void Writer::SetThreads(unsigned threads) { impl_->threads = threads; }
// Only the permission, set-id and sticky bits are kept; 0 keeps the umask default.
void Writer::SetFileMode(unsigned mode) { impl_->fileMode = static_cast<mode_t>(mode & 07777); }
void Writer::SetFlush(bool flush) { impl_->flush = flush; }

void Writer::SetPassword(const std::string& password) {
  CheckPassword(password);
  Wipe(impl_->password);
  impl_->password = password;
}

void Writer::SetProgress(ProgressCallback cb) { impl_->progress = std::move(cb); }
void Writer::SetCancel(CancelCallback cb) { impl_->cancel = std::move(cb); }

void Writer::AddFile(const std::string& sourcePath, const std::string& entryName) {
  // UINT64_MAX means no zeroed tail.
  AddFile(sourcePath, entryName, UINT64_MAX);
}

void Writer::AddFile(const std::string& sourcePath, const std::string& entryName, std::uint64_t zerosFrom) {
  impl_->RequireOpen();
  const std::string name = NormaliseEntryName(entryName, false);
  // stat follows symbolic links, so a link to a regular file is accepted.
  struct stat st {};
  if (::stat(sourcePath.c_str(), &st) != 0)
    throw FileError("cannot add " + Quote(sourcePath) + " as " + Quote(name), sourcePath, errno);
  if (!S_ISREG(st.st_mode))
    throw Error("cannot add " + Quote(sourcePath) + " as " + Quote(name) + ": not a regular file");
  detail::PlainEntry e;
  e.kind = detail::PlainEntry::Kind::File;
  e.name = name;
  e.sourcePath = sourcePath;  // read during Commit
  e.zerosFrom = zerosFrom;
  impl_->Add(std::move(e));
}

void Writer::AddMemory(const std::string& entryName, std::string bytes) {
  impl_->RequireOpen();
  detail::PlainEntry e;
  e.kind = detail::PlainEntry::Kind::Memory;
  e.name = NormaliseEntryName(entryName, false);
  // The bytes are stored first so their address can be set; if the name is refused, they are
  // popped again and nothing is left behind.
  impl_->buffers.push_back(std::move(bytes));
  e.bytes = &impl_->buffers.back();
  try {
    impl_->Add(std::move(e));
  } catch (...) {
    impl_->buffers.pop_back();
    throw;
  }
}

void Writer::AddDirectory(const std::string& entryName) {
  impl_->RequireOpen();
  detail::PlainEntry e;
  e.kind = detail::PlainEntry::Kind::Directory;
  e.name = NormaliseEntryName(entryName, true);
  impl_->Add(std::move(e));
}

void Writer::Commit() {
  Impl& d = *impl_;
  d.RequireOpen();
  // Closed at once, so after a failure neither Commit nor Add can be called again.
  d.open = false;
  try {
    if (d.extend) {
      // Extending with nothing to add leaves the copy unchanged; MoveTo still puts it in place of
      // the target.
      if (!d.entries.empty()) d.CommitLibzip();
    } else if (d.entries.empty()) {
      // A bare end of central directory record: what an archive without entries is.
      static const char kEmptyZip[22] = {'P', 'K', 5, 6};
      // Written through the descriptor that is still open; MoveTo closes it.
      d.temp->Write(kEmptyZip, sizeof kEmptyZip);
    } else if (d.AnyEncrypted()) {
      // libzip writes by path, so the descriptor is closed first.
      d.temp->CloseFd();
      d.CommitLibzip();
    } else {
      d.CommitParallel();
    }
    d.temp->MoveTo(d.target, d.fileMode, d.flush);
  } catch (...) {
    d.temp.reset();  // removes what was written
    d.buffers.clear();
    throw;
  }
  // temp has been renamed by now, so reset only frees the object.
  d.temp.reset();
  d.buffers.clear();
}

// =============================================================================================

void PackFiles(const std::string& archivePath, const std::vector<std::string>& files, const std::string& baseFolder,
               bool storePaths, const std::string& password) {
  // The base is made absolute and normal so files can be tested against it lexically.
  fs::path base = fs::absolute(baseFolder.empty() ? fs::path(".") : fs::path(baseFolder)).lexically_normal();
  if (!base.has_filename()) base = base.parent_path();  // "dir/" -> "dir"
  Writer writer(archivePath);
  writer.SetPassword(password);
  for (const auto& file : files) {
    fs::path path(file);
    // Relative files are taken from base, not from the current folder.
    if (path.is_relative()) path = base / path;
    path = path.lexically_normal();
    std::string name;
    if (storePaths) {
      const fs::path rel = path.lexically_relative(base);
      // A file outside base yields a relative path starting with "..", and base itself yields ".";
      // both are refused.
      if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".")
        throw Error("file " + Quote(file) + " is not below " + Quote(base.string()));
      // generic_string gives "/" separators.
      name = rel.generic_string();
    } else {
      // Without paths, two files with the same name clash and Add throws.
      name = path.filename().string();
    }
    writer.AddFile(path.string(), name);
  }
  writer.Commit();
}

Error FileError(const std::string& what, const std::string& path, int errorNumber) {
  // Appends the system message for errorNumber and keeps the path and the number in the Error.
  return Error(what + ": " + std::strerror(errorNumber), path, errorNumber);
}

}  // namespace platform::zip
