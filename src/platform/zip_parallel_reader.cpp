/*
 * Reads a ZIP archive's central directory straight from a file descriptor and inflates its entries
 * on several threads, either only checking them (TestParallel) or writing each to its own file
 * (ExtractParallel). ReadDirectory answers nothing for layouts it does not handle, such as data
 * before the archive, which are left to libzip. Drive hands entry positions to worker threads
 * through one atomic counter, and each worker keeps one Inflater for all of its entries. The
 * workers share one Run that sums the bytes done, queues progress events and collects failures and
 * the first exception. Only the calling thread calls the progress and cancel callbacks, waking on
 * the events the workers raise.
 */
#include "platform/zip_parallel_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/filesystem.h"

namespace platform::zip::detail {
namespace {

// 512 KiB (524288 bytes): the unit in which stored and streamed entries are read and in which
// inflated bytes are handed on, each piece raising one progress event.
constexpr std::size_t kPiece = 512u << 10;
// Record signatures of the ZIP format, compared with values read by U32.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Locator = 0x07064b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;

// Little-endian field readers; p must have 2, 4 or 8 readable bytes. For example, bytes 01 02 give
// 0x0201.
std::uint16_t U16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const unsigned char* p) { return U32(p) | (static_cast<std::uint64_t>(U32(p + 4)) << 32); }

// Reads exactly size bytes at offset; false at the end of the file.
bool ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
  // pread may return fewer bytes than asked, so the loop goes on from where the last read stopped.
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // errno is set to 0 at the end of the file so that callers such as ReadData can tell a short
      // archive (errno 0) from a read error (errno set).
      errno = 0;
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// One entry's failure: damage (the entry is named) or a write error (the file is named).
struct EntryFailure {
  // Damage gives only text; path stays empty and err stays 0.
  explicit EntryFailure(std::string t, std::string p = {}, int e = 0) : text(std::move(t)), path(std::move(p)), err(e) {}
  std::string text;
  std::string path;  // a file's failure: the file and the system's error number
  int err;
};

// fd -1 means the entry is only checked; file names the output in write errors.
struct WriteTarget {
  const OutputFile* file = nullptr;
  int fd = -1;
};

// What all workers share.
class Run {
 public:
  // The job is held by reference and must outlive the run; with stopAtFirst, the first entry
  // failure stops every worker (extraction), while without it every entry is tried (testing).
  Run(const ParallelJob& job, bool stopAtFirst) : job_(job), stopAtFirst_(stopAtFirst) {}

  const ParallelJob& job() const { return job_; }
  // A relaxed load is enough: the flag is only polled between pieces, so a worker finishes at most
  // the piece it holds.
  bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
  void Stop() { stop_.store(true); }

  void Done(std::uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
  std::uint64_t DoneBytes() const { return done_.load(std::memory_order_relaxed); }

  // A piece of a large entry or a whole entry is done: the calling thread reports progress and
  // asks whether to cancel once for each, so their number does not depend on the timing.
  // Each event keeps the bytes done at that moment, so that a calling thread that wakes late
  // still reports the progress step by step.
  void Event() {
    {
      std::lock_guard<std::mutex> lock(eventMutex_);
      // Each event keeps the total bytes done by all workers at that moment.
      pending_.push_back(DoneBytes());
    }
    changed_.notify_all();
  }
  void WorkerEnded() {
    {
      std::lock_guard<std::mutex> lock(eventMutex_);
      --running_;
    }
    changed_.notify_all();
  }
  // Called before any worker starts, so no lock is needed; each worker, and each thread that
  // failed to start, later calls WorkerEnded once, so running_ reaches 0 only when none is left.
  void SetRunning(unsigned n) { running_ = n; }
  // Waits for events or for every worker to end; answers the events' bytes done since the last
  // call, and whether workers still run.
  std::pair<std::deque<std::uint64_t>, bool> Wait() {
    std::unique_lock<std::mutex> lock(eventMutex_);
    // Wakes for new events or when the last worker ends; the events still queued when running_
    // reaches 0 are answered too.
    changed_.wait(lock, [&] { return !pending_.empty() || running_ == 0; });
    std::deque<std::uint64_t> events;
    events.swap(pending_);
    return {std::move(events), running_ != 0};
  }

  void Fail(int index, EntryFailure failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.emplace_back(index, std::move(failure));
    if (stopAtFirst_) stop_.store(true);
  }
  void FailWith(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first exception is kept, and it always stops every worker, whatever stopAtFirst
    // says.
    if (!error_) error_ = std::move(error);
    stop_.store(true);
  }
  std::vector<std::pair<int, EntryFailure>> Failures() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy is returned so the caller reads it without holding the lock.
    return failures_;
  }
  std::exception_ptr Error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  const ParallelJob& job_;
  const bool stopAtFirst_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> done_{0};
  std::mutex mutex_;
  std::vector<std::pair<int, EntryFailure>> failures_;
  std::exception_ptr error_;
  std::mutex eventMutex_;
  std::condition_variable changed_;
  std::deque<std::uint64_t> pending_;
  unsigned running_ = 0;
};

// One worker's buffers and decompressor, kept from entry to entry.
class Inflater {
 public:
  // One libdeflate decompressor per worker, allocated once and reused for every whole entry.
  explicit Inflater(Run& run) : run_(run), decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) throw std::bad_alloc();
  }
  ~Inflater() {
    libdeflate_free_decompressor(decompressor_);
    if (zlibReady_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Inflates entry index into target (fd -1: the data is only checked). Throws EntryFailure.
  void Entry(int index, const WriteTarget& target) {
    const auto& e = (*run_.job().entries)[static_cast<std::size_t>(index)];
    const DirectoryRecord& r = (*run_.job().records)[static_cast<std::size_t>(index)];
    name_ = e.storedName;
    target_ = target;
    written_ = 0;
    // Bit 0 of the general purpose flags marks an encrypted entry, which this path cannot read.
    if (r.flags & 1) Damage("the entry is encrypted");
    unsigned char local[30];
    if (!ReadAt(run_.job().fd, local, sizeof local, r.localOffset) || U32(local) != kLocalSignature)
      Damage("no local header");
    // The data follows the 30-byte local header, its name (length at offset 26) and its extra
    // field (length at offset 28); these local lengths may differ from the central ones. Example:
    // localOffset 1000, name 8, extra 0 gives data at 1038.
    const std::uint64_t data = r.localOffset + 30 + U16(local + 26) + U16(local + 28);
    crc_ = 0;
    if (r.method == 0) {
      if (r.compressedSize != r.size) Damage("size differs from the directory");
      Stored(data, r.size);
    } else if (r.method == 8) {
      // Whole inflating only when both sizes are small: the compressed size may exceed the limit
      // by a sixteenth, which leaves room for data that deflate made slightly larger.
      if (r.size <= kWholeEntryBytes && r.compressedSize <= kWholeEntryBytes + (kWholeEntryBytes >> 4))
        Whole(data, r);
      else
        Streamed(data, r);
    } else {
      Damage("unsupported compression method");
    }
    // A stopped entry is short of its size, so the size and CRC checks would report false damage.
    if (run_.Stopped()) return;  // left unfinished: another worker failed, or the run was cancelled
    if (written_ != r.size) Damage("size differs from the directory");
    if (crc_ != r.crc) Damage("CRC error");
  }

 private:
  [[noreturn]] void Damage(const std::string& why) const {
    throw EntryFailure{"cannot read entry " + Quote(name_) + " of " + run_.job().describe + ": damaged data (" + why +
                       ")"};
  }

  // errno set means a read error of the archive file, named with its path; errno 0 means the
  // archive ended early, which is damage of the entry.
  void ReadData(void* buffer, std::size_t size, std::uint64_t offset) const {
    if (!ReadAt(run_.job().fd, buffer, size, offset)) {
      if (const int err = errno; err != 0)
        throw EntryFailure{"cannot read " + run_.job().describe + ": " + std::strerror(err), run_.job().path, err};
      Damage("the archive ends inside the entry");
    }
  }

  // Hands inflated bytes on: CRC, the file, the progress.
  void Out(const unsigned char* data, std::size_t size, std::uint64_t limit) {
    // limit is the declared size: data beyond it is refused before it is written, so a damaged
    // entry never writes more than the directory declares.
    if (written_ + size > limit) Damage("size differs from the directory");
    crc_ = libdeflate_crc32(crc_, data, size);
    if (target_.fd >= 0) {
      std::size_t left = size;
      const unsigned char* p = data;
      std::uint64_t offset = written_;
      while (left > 0) {
        // pwrite at the entry's own offset does not depend on the file position, and the loop
        // covers partial writes.
        const ssize_t n = ::pwrite(target_.fd, p, left, static_cast<off_t>(offset));
        if (n < 0) {
          if (errno == EINTR) continue;
          const int err = errno;
          throw EntryFailure{"cannot write " + Quote(target_.file->path) + ": " + std::strerror(err),
                             target_.file->path, err};
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
      }
    }
    written_ += size;
    run_.Done(size);
  }

  // Copies a stored entry piece by piece; no event after the last piece, since Drive raises one
  // when the entry ends.
  void Stored(std::uint64_t data, std::uint64_t size) {
    input_.resize(kPiece);
    for (std::uint64_t at = 0; at < size && !run_.Stopped();) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - at));
      ReadData(input_.data(), n, data + at);
      Out(input_.data(), n, size);
      at += n;
      if (at < size) run_.Event();
    }
  }

  void Whole(std::uint64_t data, const DirectoryRecord& r) {
    input_.resize(static_cast<std::size_t>(r.compressedSize));
    ReadData(input_.data(), input_.size(), data);
    // At least one byte, so data() is valid for an empty entry.
    output_.resize(static_cast<std::size_t>(std::max<std::uint64_t>(r.size, 1)));
    std::size_t produced = 0;
    // The output capacity is the declared size: more data gives INSUFFICIENT_SPACE, while fewer
    // bytes come back in produced and are caught by the size check in Entry.
    const auto rc = libdeflate_deflate_decompress(decompressor_, input_.data(), input_.size(), output_.data(),
                                                  static_cast<std::size_t>(r.size), &produced);
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || rc == LIBDEFLATE_SHORT_OUTPUT) Damage("size differs from the directory");
    if (rc != LIBDEFLATE_SUCCESS) Damage("invalid deflate data");
    // Handed on in pieces, as a streamed entry is: the progress moves within a large entry too.
    for (std::size_t at = 0; at < produced && !run_.Stopped();) {
      const std::size_t n = std::min(kPiece, produced - at);
      Out(output_.data() + at, n, r.size);
      at += n;
      if (at < produced) run_.Event();
    }
  }

  // Raw deflate (negative window bits, no zlib header), as ZIP stores it; the z_stream is set up
  // on a worker's first streamed entry and only reset for the later ones.
  void Streamed(std::uint64_t data, const DirectoryRecord& r) {
    if (!zlibReady_) {
      std::memset(&stream_, 0, sizeof stream_);
      if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
      zlibReady_ = true;
    } else if (inflateReset(&stream_) != Z_OK) {
      Damage("invalid deflate data");
    }
    input_.resize(kPiece);
    output_.resize(kPiece);
    std::uint64_t read = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (run_.Stopped()) return;
      if (stream_.avail_in == 0) {
        // All compressed bytes are consumed but the stream has not ended: the deflate data is cut
        // short.
        if (read == r.compressedSize) Damage("the deflate data ends early");
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, r.compressedSize - read));
        ReadData(input_.data(), n, data + read);
        read += n;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<uInt>(n);
      }
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      // Each call fills at most one output piece; the loop refills input only when zlib has used
      // all of it.
      rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) Damage("invalid deflate data");
      Out(output_.data(), output_.size() - stream_.avail_out, r.size);
      if (rc != Z_STREAM_END) run_.Event();
    }
  }

  Run& run_;
  libdeflate_decompressor* decompressor_;
  z_stream stream_{};
  bool zlibReady_ = false;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> output_;
  std::string name_;
  WriteTarget target_;
  std::uint64_t written_ = 0;
  std::uint32_t crc_ = 0;
};

}  // namespace

int CreateTarget(const OutputFile& f) {
  // With overwrite the file is opened without truncating it; FinishTarget cuts it to size after
  // the data is written.
  if (f.overwrite) {
    // O_NOFOLLOW makes the open fail when a symbolic link is at the path.
    const int fd = ::open(f.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw FileError("cannot open " + Quote(f.path), f.path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      throw FileError("cannot write over " + Quote(f.path), f.path, err);
    }
    // A file with more than one link shares its data with other names, which writing over it would
    // change too.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
      ::close(fd);
      throw Error("cannot write over " + Quote(f.path) + ": not a regular file of one link");
    }
    return fd;
  }
  // O_EXCL fails when anything is at the path; the file stays private (0600) until FinishTarget
  // sets its mode.
  const int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw FileError("cannot create " + Quote(f.path), f.path, errno);
  return fd;
}

void FinishTarget(const OutputFile& f, int fd, std::uint64_t size) {
  auto fail = [&](const char* what) {
    throw FileError(std::string(what) + " " + Quote(f.path), f.path, errno);
  };
  // Truncating after the write drops the tail of a longer old file. Example: 100 bytes written
  // over a 300-byte file leave 100 bytes.
  if (f.overwrite && ::ftruncate(fd, static_cast<off_t>(size)) != 0) fail("cannot write");
  // Owner is changed only when one was asked for and the process runs as root.
  if (f.uid != UINT32_MAX && ::geteuid() == 0 && ::fchown(fd, f.uid, f.gid) != 0)
    fail("cannot change the owner of");
  if (::fchmod(fd, f.mode) != 0) fail("cannot set the permissions of");
  if (!f.flush) return;
  try {
    platform::fs::FlushFd(fd, f.path);
    // A file made new is durable only once its folder holds the name.
    if (!f.overwrite) {
      const std::string folder = std::filesystem::path(f.path).parent_path().string();
      // A bare file name has an empty parent, which stands for the current folder.
      platform::fs::FlushPath(folder.empty() ? "." : folder);
    }
  } catch (const platform::fs::Error& e) {
    // The file system's error becomes an archive Error, keeping path and error number.
    throw FileError(e.what(), e.path(), e.errorNumber());
  }
}

namespace {

// Runs work(i) for i in order on the workers, while this thread reports progress and asks
// whether to cancel; rethrows what a callback or a worker threw, after every worker ended.
template <class Work>
void Drive(Run& run, std::size_t count, std::uint64_t totalBytes, Work&& work) {
  const ParallelJob& job = run.job();
  // Threads are limited to the entry count, at least one. Example: threads 0 on 8 cores with 3
  // entries gives 3 threads; with no entries one thread, which ends at once.
  unsigned threads = job.threads != 0 ? job.threads : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  auto report = [&](std::uint64_t done) {
    if (job.progress != nullptr && *job.progress)
      (*job.progress)(totalBytes == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(totalBytes)));
    // Cancelled is thrown on the calling thread; Joiner then stops and joins the workers.
    if (job.cancel != nullptr && *job.cancel && (*job.cancel)()) throw Cancelled();
  };
  // Asked before any worker starts: a cancel at once leaves nothing written.
  report(0);
  run.SetRunning(threads);
  auto body = [&] {
    try {
      Inflater inflater(run);
      for (;;) {
        if (run.Stopped()) break;
        // Each worker takes the next position from the shared counter, so the largest entries,
        // sorted first, start first.
        const std::size_t i = next.fetch_add(1);
        if (i >= count) break;
        work(inflater, i);
        run.Event();
      }
    } catch (...) {
      // Exceptions that work does not turn into entry failures, such as bad_alloc, stop the whole
      // run.
      run.FailWith(std::current_exception());
    }
    run.WorkerEnded();
  };
  struct Joiner {
    Run& run;
    std::vector<std::thread>& workers;
    // Runs on every exit from Drive, a thrown callback included, so no std::thread is destroyed
    // while joinable.
    ~Joiner() {
      run.Stop();
      for (auto& t : workers)
        if (t.joinable()) t.join();
    }
  } joiner{run, workers};
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers.emplace_back(body);
    } catch (...) {
      // The workers that did start end as they would at a failure.
      for (unsigned missing = t; missing < threads; ++missing) run.WorkerEnded();
      throw;
    }
  }
  for (;;) {
    const auto [events, running] = run.Wait();
    for (const std::uint64_t done : events) report(done);
    if (!running) break;
  }
  // Rethrown only once every worker has ended, as Wait answers false only then.
  if (auto error = run.Error()) std::rethrow_exception(error);
  // A final report with all bytes done, and a last chance to cancel.
  report(run.DoneBytes());
}

}  // namespace

std::optional<std::vector<DirectoryRecord>> ReadDirectory(int fd) {
  struct stat st {};
  // Only a regular file is read, since its size locates the end record.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  // 22 bytes is the size of the end record without comment.
  if (fileSize < 22) return std::nullopt;
  // The end record plus the largest comment (65535 bytes) is as far from the end as the record can
  // begin.
  const std::uint64_t tailSize = std::min<std::uint64_t>(fileSize, 22 + 65535);
  std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
  if (!ReadAt(fd, tail.data(), tail.size(), fileSize - tailSize)) return std::nullopt;
  std::size_t at = tail.size() - 22;
  for (;; --at) {
    // Searched backwards; a signature counts only where its comment length (at +20) reaches
    // exactly the end of the file, so signature bytes inside a comment are skipped. Example: a
    // 100-byte file with no comment matches at 78.
    if (U32(&tail[at]) == kEndSignature && at + 22 + U16(&tail[at + 20]) == tail.size()) break;
    if (at == 0) return std::nullopt;
  }
  const std::uint64_t endOffset = fileSize - tailSize + at;
  const unsigned char* end = &tail[at];
  if (U16(end + 4) != 0 || U16(end + 6) != 0) return std::nullopt;  // several disks
  std::uint64_t count = U16(end + 10);
  std::uint64_t cdSize = U32(end + 12);
  std::uint64_t cdOffset = U32(end + 16);
  std::uint64_t cdEnd = endOffset;
  // These all-ones values mean the real numbers are in the Zip64 end record.
  if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
    unsigned char locator[20];
    // The Zip64 locator is the 20 bytes just before the end record and holds the offset of the
    // Zip64 end record at +8.
    if (endOffset < 20 || !ReadAt(fd, locator, sizeof locator, endOffset - 20) || U32(locator) != kEnd64Locator)
      return std::nullopt;
    const std::uint64_t end64 = U64(locator + 8);
    unsigned char record[56];
    if (!ReadAt(fd, record, sizeof record, end64) || U32(record) != kEnd64Signature) return std::nullopt;
    count = U64(record + 32);
    cdSize = U64(record + 40);
    cdOffset = U64(record + 48);
    // The directory then ends where the Zip64 end record begins.
    cdEnd = end64;
  }
  // Data before the archive would shift every offset: libzip handles such archives.
  if (cdOffset + cdSize != cdEnd || cdSize > (std::uint64_t{1} << 32)) return std::nullopt;
  std::vector<unsigned char> cd(static_cast<std::size_t>(cdSize));
  if (!ReadAt(fd, cd.data(), cd.size(), cdOffset)) return std::nullopt;
  std::vector<DirectoryRecord> records;
  // Each header takes at least 46 bytes, which bounds the reservation even when count is damaged.
  records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, cdSize / 46)));
  std::size_t p = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (p + 46 > cd.size() || U32(&cd[p]) != kCentralSignature) return std::nullopt;
    const unsigned char* h = &cd[p];
    DirectoryRecord r;
    r.flags = U16(h + 8);
    r.method = U16(h + 10);
    r.crc = U32(h + 16);
    r.compressedSize = U32(h + 20);
    r.size = U32(h + 24);
    r.localOffset = U32(h + 42);
    const std::size_t nameLength = U16(h + 28), extraLength = U16(h + 30), commentLength = U16(h + 32);
    if (p + 46 + nameLength + extraLength + commentLength > cd.size()) return std::nullopt;
    const unsigned char* extra = h + 46 + nameLength;
    // In the Zip64 extra field (id 1) only the fields whose 32-bit value is all ones are present,
    // in the order size, compressed size, local offset.
    for (std::size_t x = 0; x + 4 <= extraLength;) {
      const std::uint16_t id = U16(extra + x), length = U16(extra + x + 2);
      if (x + 4 + length > extraLength) return std::nullopt;
      if (id == 0x0001) {
        const unsigned char* v = extra + x + 4;
        std::size_t left = length;
        auto take = [&](std::uint64_t& field) {
          if (left < 8) return false;
          field = U64(v);
          v += 8;
          left -= 8;
          return true;
        };
        if (r.size == 0xFFFFFFFF && !take(r.size)) return std::nullopt;
        if (r.compressedSize == 0xFFFFFFFF && !take(r.compressedSize)) return std::nullopt;
        if (r.localOffset == 0xFFFFFFFF && !take(r.localOffset)) return std::nullopt;
      }
      x += 4 + length;
    }
    // A local header must lie before the central directory.
    if (r.localOffset >= cdOffset) return std::nullopt;
    records.push_back(r);
    p += 46 + nameLength + extraLength + commentLength;
  }
  return records;
}

std::vector<int> TestParallel(const ParallelJob& job, const std::vector<int>& indexes) {
  // Sorted by size, largest first; the stable sort keeps archive order among equal sizes.
  std::vector<int> order(indexes);
  // The largest first, so that no worker is left alone with a large entry at the end.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return (*job.records)[static_cast<std::size_t>(a)].size > (*job.records)[static_cast<std::size_t>(b)].size;
  });
  std::uint64_t total = 0;
  for (int i : order) total += (*job.records)[static_cast<std::size_t>(i)].size;
  Run run(job, false);
  Drive(run, order.size(), total, [&](Inflater& inflater, std::size_t i) {
    try {
      inflater.Entry(order[i], WriteTarget{});
    } catch (const EntryFailure& failure) {
      run.Fail(order[i], failure);
    }
  });
  std::vector<int> failed;
  for (const auto& [index, text] : run.Failures()) failed.push_back(index);
  // Workers finish in any order, so the failed positions are sorted ascending.
  std::sort(failed.begin(), failed.end());
  return failed;
}

namespace {

void Discard(const OutputFile& f, int fd) {
  // fd -1 means CreateTarget did not open a file, so nothing at the path is removed.
  if (fd < 0) return;
  ::close(fd);
  ::unlink(f.path.c_str());
}

}  // namespace

void ExtractParallel(const ParallelJob& job, const std::vector<OutputFile>& files) {
  // order holds positions in files, sorted like TestParallel's, largest entry first.
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return (*job.records)[static_cast<std::size_t>(files[a].index)].size >
           (*job.records)[static_cast<std::size_t>(files[b].index)].size;
  });
  std::uint64_t total = 0;
  for (const auto& f : files) total += (*job.records)[static_cast<std::size_t>(f.index)].size;
  Run run(job, true);
  Drive(run, order.size(), total, [&](Inflater& inflater, std::size_t i) {
    const OutputFile& f = files[order[i]];
    WriteTarget target{&f, -1};
    try {
      target.fd = CreateTarget(f);
      inflater.Entry(f.index, target);
      // Another entry failed or the run was cancelled: the partial file is removed and not
      // recorded as a failure.
      if (run.Stopped()) {
        ::close(target.fd);
        ::unlink(f.path.c_str());
        return;
      }
      FinishTarget(f, target.fd, (*job.records)[static_cast<std::size_t>(f.index)].size);
      const int fd = target.fd;
      // Cleared before close, so a failing close is not closed again by Discard.
      target.fd = -1;
      if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(f.path.c_str());
        throw EntryFailure{"cannot write " + Quote(f.path) + ": " + std::strerror(err), f.path, err};
      }
    } catch (const EntryFailure& failure) {
      Discard(f, target.fd);
      run.Fail(f.index, failure);
    } catch (const Error& failure) {
      Discard(f, target.fd);
      // Errors of CreateTarget and FinishTarget become entry failures with their path and error
      // number.
      run.Fail(f.index, EntryFailure{failure.what(), failure.path(), failure.errorNumber()});
    }
  });
  const auto failures = run.Failures();
  if (!failures.empty()) {
    // The first failure recorded, which need not be the lowest entry position.
    const EntryFailure& first = failures.front().second;
    throw Error(first.text, first.path, first.err);
  }
}

}  // namespace platform::zip::detail
