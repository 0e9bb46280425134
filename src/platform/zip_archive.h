#pragma once
// ZIP archives over libzip: reading (central directory, unpack to memory or disk,
// traditional PKWARE decryption, test) and writing (deflate, optional PKWARE
// encryption, entries from files or memory).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::zip {

// Any failure of the archive layer: unreadable or damaged archive, wrong password,
// unsafe entry name, write error. The text never contains a password.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // A file's failure: the file and the system's error number travel with the text.
  Error(const std::string& what, std::string path, int errorNumber)
      : std::runtime_error(what), path_(std::move(path)), errorNumber_(errorNumber) {}
  // Empty and 0 when the failure is not one of a file (damage, a cancel, a wrong name).
  const std::string& path() const { return path_; }
  int errorNumber() const { return errorNumber_; }

 private:
  std::string path_;
  int errorNumber_ = 0;
};

// "<what>: <the system's reason>", with path and errorNumber kept.
Error FileError(const std::string& what, const std::string& path, int errorNumber);

// Two entries of an archive carry one stored name: which of them a reader gets depends on the
// tool, so such an archive is not read at all.
class DuplicateEntry : public Error {
 public:
  DuplicateEntry(const std::string& where, std::string name)
      : Error(where + ": two entries are named '" + name + "'"), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// An archive file that opens but that libzip will not read for what it holds.
class DamagedArchive : public Error {
 public:
  enum class Kind { NotZip, Inconsistent, Other };
  DamagedArchive(const std::string& what, Kind kind) : Error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// Raised when a cancel callback asked to stop a running operation.
class Cancelled : public Error {
 public:
  Cancelled() : Error("operation cancelled") {}
};

struct Entry {
  int index = 0;           // position in the central directory, from 0
  std::string storedName;  // name exactly as stored ("/" separators as a rule)
  std::string pathPart;    // directory part with "\" separators and a trailing "\", empty at the root
  std::string fileName;    // name without path; empty for a directory entry
  std::uint64_t size = 0;  // uncompressed
  std::uint64_t compressedSize = 0;
  bool encrypted = false;
  // The file's mode (type and permission bits) when the writer recorded a Unix one, else 0.
  std::uint32_t unixMode = 0;
  bool isDirectory() const { return fileName.empty(); }
  std::string fullName() const { return pathPart + fileName; }  // "\" separators
};

// Where Reader::ExtractFiles puts one file entry. The file is created there (nothing may be at
// the path; a link in its place is not followed), or with overwrite a regular file of one link
// that is there is written over and cut to the entry's size, which spares the file system
// freeing and allocating its blocks again. Then it gets owner and mode, and is flushed before
// it is closed when flush is set.
struct FileTarget {
  int index = 0;
  std::string path;
  std::uint32_t uid = UINT32_MAX;  // UINT32_MAX: the creating user stays the owner; set only as root
  std::uint32_t gid = UINT32_MAX;
  std::uint32_t mode = 0600;
  bool flush = false;
  bool overwrite = false;
};

// Fraction of the whole operation done, 0.0 .. 1.0.
using ProgressCallback = std::function<void(double)>;
// Answers true to stop the running operation (which then throws Cancelled).
using CancelCallback = std::function<bool()>;

// Read-only view of an archive file or an in-memory archive.
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  void OpenFile(const std::string& path);
  void OpenMemory(std::string bytes);
  void Close();
  bool IsOpen() const;
  const std::string& FileName() const;

  // Used for every encrypted entry read afterwards; an empty text clears it.
  void SetPassword(const std::string& password);
  void SetProgress(ProgressCallback cb);
  void SetCancel(CancelCallback cb);
  // Entries whose declared uncompressed size exceeds bytes are refused by ReadEntry and
  // ExtractEntry before anything is unpacked; 0 = no limit.
  void SetEntrySizeLimit(std::uint64_t bytes);
  std::uint64_t EntrySizeLimit() const;

  const std::vector<Entry>& Entries() const;  // central directory, in archive order
  // Looks an entry up by its full name; "\" and "/" are the same, letter case is ignored.
  std::optional<int> FindEntry(const std::string& name) const;

  // The text costs the entry's size once: it is sized from the directory, and data beyond the
  // declared size is refused as damage.
  std::string ReadEntry(int index) const;
  std::string ReadEntry(const std::string& name) const;
  // Writes one entry below folder, re-creating its stored directories when withPath is set.
  // Names that would leave the folder (absolute, "..") are rejected before anything is written.
  // Returns the path written.
  std::string ExtractEntry(int index, const std::string& folder, bool withPath = true) const;
  void ExtractAll(const std::string& folder) const;
  // Writes the file entries to their paths, inflating several at once (unencrypted entries of
  // an archive file; the others one after the other). Every entry name is checked as by
  // ExtractEntry before anything is written. The first failure stops the rest: the file being
  // written then is removed, the ones finished before stay.
  void ExtractFiles(const std::vector<FileTarget>& files) const;
  // Threads for TestAll and ExtractFiles; 0 (the default) = one per core.
  void SetThreads(unsigned threads);

  // Reads every entry and checks its CRC. Returns the full names of the entries that failed.
  std::vector<std::string> TestAll() const;
  // As TestAll; besides, each entry for which whole answers true is read into memory, one at a
  // time, and handed to inspect once its CRC has passed: a check of the contents costs no
  // second inflating. Errors of inspect are its own and go through.
  using EntryFilter = std::function<bool(const Entry&)>;
  using EntryInspector = std::function<void(const Entry&, std::string_view)>;
  std::vector<std::string> TestAll(const EntryFilter& whole, const EntryInspector& inspect) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Builds a new archive; nothing appears at the target path until Commit succeeds. Sources are
// read during Commit. An archive without password is deflated on several threads (memory stays
// bounded: about 20 MB per thread, plus the directory); one with a password is written by
// libzip, one entry at a time.
class Writer {
 public:
  enum class Mode {
    Create,  // a new archive replaces whatever is at the path
    Extend   // entries are added to the archive at the path (created when missing); the
             // entries already there are copied as they are stored, not packed again
  };
  explicit Writer(std::string path, Mode mode = Mode::Create);
  ~Writer();  // without Commit the archive is discarded
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Entries added afterwards are enciphered with traditional PKWARE encryption; empty = none.
  void SetPassword(const std::string& password);
  void SetProgress(ProgressCallback cb);
  void SetCancel(CancelCallback cb);
  // Deflate level 1 (fastest) to 9 (smallest) for entries added afterwards; 0 = the default, 6.
  void SetCompressionLevel(int level);
  // Threads that deflate an archive without password; 0 (the default) = one per core.
  void SetThreads(unsigned threads);
  // Permission bits of the archive whatever the umask (0, the default: 0666 less the umask).
  // The file is private (0600) while it is written.
  void SetFileMode(unsigned mode);
  // Commit flushes the archive and its folder to disk before it returns.
  void SetFlush(bool flush);

  // Entry names use "/" or "\" separators; they are stored with "/".
  void AddFile(const std::string& sourcePath, const std::string& entryName);
  // The file with its bytes from zerosFrom on stored as zeros (what a reader may not rely on,
  // such as a WAL segment past its last record). Archives without password only.
  void AddFile(const std::string& sourcePath, const std::string& entryName, std::uint64_t zerosFrom);
  void AddMemory(const std::string& entryName, std::string bytes);
  void AddDirectory(const std::string& entryName);
  void Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Packs files into a new archive: with storePaths each entry keeps its path relative to
// baseFolder, otherwise only its file name.
void PackFiles(const std::string& archivePath, const std::vector<std::string>& files, const std::string& baseFolder,
               bool storePaths, const std::string& password = {});

}  // namespace platform::zip
