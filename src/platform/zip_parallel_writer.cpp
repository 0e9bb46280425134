#include "platform/zip_parallel_writer.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/deflate_join.h"

namespace platform::zip::detail {
namespace {

constexpr std::size_t kChunk = kChunkBytes;
// Against zlib at the same level, libdeflate's level one below is as tight on most table and
// index pages at two thirds of the time, while very repetitive data (WAL of similar records)
// needs the level one above to keep up. A trial of the chunk's start at the three levels
// picks one: the level above when it gains kTrialGain, the level below when it loses at most
// kTrialLoss, otherwise the level given.
constexpr std::size_t kTrial = 64 * 1024;
constexpr double kTrialGain = 1.02;
constexpr double kTrialLoss = 1.005;
// libdeflate's levels 8 and 9 are near-optimal parsing, several times slower than zlib's 9,
// while its 7 is already as tight as zlib's 9 on text: asked-for levels above 7 use 7, or 6
// where a trial shows 7 gains nothing.
constexpr int kTopLevel = 7;
constexpr std::uint32_t k32 = 0xFFFFFFFFu;
// Files this large at open get ZIP64 sizes in their local header: the header is written
// before the data, and deflate may grow incompressible data a little.
constexpr std::uint64_t kZip64Reserve = 0xFFFF0000u;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void Put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

struct DosTime {
  unsigned time = 0;
  unsigned date = (1 << 5) | 1;  // 1980-01-01
};

DosTime ToDos(std::time_t t) {
  std::tm tm{};
  DosTime d;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return d;
  d.time = static_cast<unsigned>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  d.date = static_cast<unsigned>(((std::min(tm.tm_year, 207) - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return d;
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One entry as the central directory will describe it.
struct Record {
  std::string name;
  DosTime when;
  std::uint32_t mode = 0;  // st_mode, for the Unix external attributes
  bool directory = false;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::uint64_t compressed = 0;
  std::uint64_t offset = 0;
  bool zip64Local = false;  // sizes reserved as ZIP64 in the local header
};

std::uint16_t Flags(const Record& r) { return IsAscii(r.name) ? 0 : (1u << 11); }

std::string LocalHeader(const Record& r) {
  std::string h;
  Put32(h, 0x04034b50);
  Put16(h, r.zip64Local ? 45 : 20);
  Put16(h, Flags(r));
  Put16(h, r.method);
  Put16(h, r.when.time);
  Put16(h, r.when.date);
  Put32(h, r.crc);
  Put32(h, r.zip64Local ? k32 : static_cast<std::uint32_t>(r.compressed));
  Put32(h, r.zip64Local ? k32 : static_cast<std::uint32_t>(r.size));
  Put16(h, static_cast<unsigned>(r.name.size()));
  Put16(h, r.zip64Local ? 20 : 0);
  h += r.name;
  if (r.zip64Local) {
    Put16(h, 1);
    Put16(h, 16);
    Put64(h, r.size);
    Put64(h, r.compressed);
  }
  return h;
}

void AppendCentral(std::string& cd, const Record& r) {
  // An entry with ZIP64 sizes in its local header has them in its central header too, so
  // readers that compare the two see the same thing.
  const bool bigSizes = r.zip64Local || r.size >= k32 || r.compressed >= k32;
  const bool bigOffset = r.offset >= k32;
  std::string extra;
  if (bigSizes || bigOffset) {
    std::string fields;
    if (bigSizes) {
      Put64(fields, r.size);
      Put64(fields, r.compressed);
    }
    if (bigOffset) Put64(fields, r.offset);
    Put16(extra, 1);
    Put16(extra, static_cast<unsigned>(fields.size()));
    extra += fields;
  }
  const unsigned needed = extra.empty() ? 20 : 45;
  Put32(cd, 0x02014b50);
  Put16(cd, (3u << 8) | 45);  // made on Unix: the external attributes hold st_mode
  Put16(cd, needed);
  Put16(cd, Flags(r));
  Put16(cd, r.method);
  Put16(cd, r.when.time);
  Put16(cd, r.when.date);
  Put32(cd, r.crc);
  Put32(cd, bigSizes ? k32 : static_cast<std::uint32_t>(r.compressed));
  Put32(cd, bigSizes ? k32 : static_cast<std::uint32_t>(r.size));
  Put16(cd, static_cast<unsigned>(r.name.size()));
  Put16(cd, static_cast<unsigned>(extra.size()));
  Put16(cd, 0);  // comment
  Put16(cd, 0);  // disk
  Put16(cd, 0);  // internal attributes
  Put32(cd, (r.mode << 16) | (r.directory ? 0x10u : 0u));
  Put32(cd, bigOffset ? k32 : static_cast<std::uint32_t>(r.offset));
  cd += r.name;
  cd += extra;
}

class Output {
 public:
  Output(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  std::uint64_t offset() const { return offset_; }
  void Write(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError("cannot write archive " + Quote(path_), path_, errno);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
    }
  }
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void WriteAt(const std::string& s, std::uint64_t at) {
    std::size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::pwrite(fd_, s.data() + done, s.size() - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError("cannot write archive " + Quote(path_), path_, errno);
      }
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::string path_;
  std::uint64_t offset_ = 0;
};

// Bytes of a chunk. Kept from job to job, so that a chunk costs neither a fresh allocation
// (page faults) nor zero filling.
class Buffer {
 public:
  const char* data() const { return data_.get(); }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  // Room for n bytes; what the buffer held is lost.
  char* Reset(std::size_t n) {
    if (n > capacity_) {
      data_ = std::make_unique_for_overwrite<char[]>(n);
      capacity_ = n;
    }
    size_ = n;
    return data_.get();
  }
  void Shrink(std::size_t n) { size_ = std::min(n, size_); }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct Job {
  Buffer input;
  int level = 6;
  bool last = false;
  // Filled by a worker.
  Buffer output;
  std::uint32_t crc = 0;
  std::exception_ptr error;
  bool done = false;
};

struct CompressorEnd {
  void operator()(libdeflate_compressor* c) const noexcept { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, CompressorEnd>;

// One worker's compressors, made on first use.
struct Engines {
  std::array<CompressorPtr, 10> fast;
  Buffer trial;

  libdeflate_compressor* Fast(int level) {
    CompressorPtr& c = fast[static_cast<std::size_t>(level)];
    if (!c) {
      c.reset(libdeflate_alloc_compressor(level));
      if (!c) throw Error("cannot start deflate");
    }
    return c.get();
  }
};

std::size_t Compress(libdeflate_compressor* c, const char* in, std::size_t size, Buffer& out) {
  const std::size_t room = libdeflate_deflate_compress_bound(c, size);
  out.Reset(room + kJoinSlack);
  return libdeflate_deflate_compress(c, in, size, out.data(), room);
}

// libdeflate is several times faster than zlib for about the same size but takes no
// dictionary: each chunk starts afresh, which costs little at this chunk size. A chunk that
// others follow is made joinable. Neither step can fail on a well-formed stream with room of
// the compress bound, so a failure is an error, never a silently different archive.
void Deflate(Job& job, Engines& engines) {
  job.crc = libdeflate_crc32(0, job.input.data(), job.input.size());
  int level = std::min(job.level, kTopLevel);
  if (level > 1 && level < kTopLevel && job.input.size() >= 2 * kTrial) {
    double trial[3];
    for (int i = 0; i < 3; ++i)
      trial[i] = static_cast<double>(Compress(engines.Fast(level - 1 + i), job.input.data(), kTrial, engines.trial));
    if (trial[2] > 0 && trial[1] > kTrialGain * trial[2])
      ++level;
    else if (trial[0] > 0 && trial[0] <= kTrialLoss * trial[1])
      --level;
  } else if (level == kTopLevel && job.input.size() >= 2 * kTrial) {
    // Asked for the most: the level below where it is as tight (text, listings) at half the time.
    const double below =
        static_cast<double>(Compress(engines.Fast(level - 1), job.input.data(), kTrial, engines.trial));
    const double top = static_cast<double>(Compress(engines.Fast(level), job.input.data(), kTrial, engines.trial));
    if (below > 0 && top > 0 && below <= kTrialLoss * top) --level;
  }
  const std::size_t n = Compress(engines.Fast(level), job.input.data(), job.input.size(), job.output);
  if (n == 0) throw Error("deflate failed: the output did not fit its bound");
  const std::size_t size = job.last ? n : MakeJoinable(job.output.data(), n);
  if (size == 0) throw Error("deflate failed: a chunk could not be joined to the next");
  job.output.Shrink(size);
}

// Workers take jobs in order of submission; the writer waits for them in the same order.
class Pool {
 public:
  explicit Pool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
  }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Submit(std::shared_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      todo_.push_back(std::move(job));
    }
    wake_.notify_one();
  }
  void Wait(Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return job.done; });
    if (job.error) std::rethrow_exception(job.error);
  }

 private:
  void Run() {
    Engines engines;
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !todo_.empty(); });
        if (stop_) return;
        job = std::move(todo_.front());
        todo_.pop_front();
      }
      try {
        Deflate(*job, engines);
      } catch (...) {
        job->error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Job>> todo_;
  std::vector<std::thread> workers_;
  bool stop_ = false;
};

class FileIn {
 public:
  FileIn(const std::string& path, std::uint64_t zerosFrom) : path_(path), zerosFrom_(zerosFrom) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw FileError("cannot open " + Quote(path), path, errno);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~FileIn() { ::close(fd_); }
  FileIn(const FileIn&) = delete;
  FileIn& operator=(const FileIn&) = delete;
  int fd() const { return fd_; }

  // Up to kChunk bytes; fewer only at the end of the file.
  void Read(Buffer& into) {
    char* buffer = into.Reset(kChunk);
    std::size_t got = 0;
    while (got < kChunk) {
      const ssize_t n = ::read(fd_, buffer + got, kChunk - got);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileError("cannot read " + Quote(path_), path_, errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (offset_ + got > zerosFrom_) {
      const std::size_t from = offset_ >= zerosFrom_ ? 0 : static_cast<std::size_t>(zerosFrom_ - offset_);
      std::memset(buffer + from, 0, got - from);
    }
    offset_ += got;
    into.Shrink(got);
  }

 private:
  std::string path_;
  std::uint64_t zerosFrom_;
  std::uint64_t offset_ = 0;
  int fd_ = -1;
};

// Entries pass through one queue of chunks, so small files are deflated side by side too.
class ParallelWriter {
 public:
  ParallelWriter(int fd, const std::string& path, const ProgressCallback& progress, const CancelCallback& cancel,
                 unsigned threads, double totalWeight)
      : out_(fd, path),
        describe_("archive " + Quote(path)),
        progress_(progress),
        cancel_(cancel),
        total_(totalWeight),
        maxInFlight_(threads + std::min(threads, 4u) + 2),
        pool_(threads) {}

  void Start() {
    Report();
    CheckCancel();
  }

  void AddDirectory(const PlainEntry& e) {
    CheckCancel();
    Record& r = NewRecord(e.name);
    r.directory = true;
    r.mode = S_IFDIR | 0755;
    Queue(nullptr, records_.size() - 1, true, true);
  }

  void AddFile(const PlainEntry& e) {
    CheckCancel();
    FileIn in(e.sourcePath, e.zerosFrom);
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) throw FileError("cannot read " + Quote(e.sourcePath), e.sourcePath, errno);
    if (!S_ISREG(st.st_mode)) throw Error("cannot read " + Quote(e.sourcePath) + ": not a regular file");
    Record& r = NewRecord(e.name);
    r.when = ToDos(st.st_mtime);
    r.mode = st.st_mode & 0xFFFF;
    r.zip64Local = static_cast<std::uint64_t>(st.st_size) >= kZip64Reserve;
    Chunks(e.level, [&](Buffer& into) { in.Read(into); });
  }

  void AddMemory(const PlainEntry& e) {
    CheckCancel();
    Record& r = NewRecord(e.name);
    r.mode = S_IFREG | 0644;
    r.zip64Local = e.bytes->size() >= kZip64Reserve;
    std::size_t at = 0;
    Chunks(e.level, [&](Buffer& into) {
      const std::size_t n = std::min(kChunk, e.bytes->size() - at);
      char* to = into.Reset(n);
      if (n > 0) std::memcpy(to, e.bytes->data() + at, n);
      at += n;
    });
  }

  void Finish() {
    while (!inFlight_.empty()) EmitFront();
    const std::uint64_t cdOffset = out_.offset();
    std::uint64_t cdSize = 0;
    std::string cd;
    for (const Record& r : records_) {
      AppendCentral(cd, r);
      if (cd.size() >= kChunk) {
        out_.Write(cd);
        cdSize += cd.size();
        cd.clear();
      }
    }
    out_.Write(cd);
    cdSize += cd.size();
    const std::uint64_t count = records_.size();
    std::string end;
    if (count >= 0xFFFF || cdOffset >= k32 || cdSize >= k32) {
      const std::uint64_t zip64End = out_.offset();
      Put32(end, 0x06064b50);
      Put64(end, 44);
      Put16(end, 45);
      Put16(end, 45);
      Put32(end, 0);
      Put32(end, 0);
      Put64(end, count);
      Put64(end, count);
      Put64(end, cdSize);
      Put64(end, cdOffset);
      Put32(end, 0x07064b50);
      Put32(end, 0);
      Put64(end, zip64End);
      Put32(end, 1);
    }
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, static_cast<unsigned>(std::min<std::uint64_t>(count, 0xFFFF)));
    Put16(end, static_cast<unsigned>(std::min<std::uint64_t>(count, 0xFFFF)));
    Put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cdSize, k32)));
    Put32(end, static_cast<std::uint32_t>(std::min<std::uint64_t>(cdOffset, k32)));
    Put16(end, 0);
    out_.Write(end);
    Report();
  }

 private:
  struct Pending {
    std::shared_ptr<Job> job;  // none for a directory
    std::size_t record = 0;
    bool first = false;
    bool last = false;
  };

  Record& NewRecord(const std::string& name) {
    Record r;
    r.name = name;
    r.when = ToDos(std::time(nullptr));
    records_.push_back(std::move(r));
    return records_.back();
  }

  // Reads the entry's chunks (fill leaves a buffer empty at the end) ahead of the writing.
  template <class Fill>
  void Chunks(int level, Fill&& fill) {
    const std::size_t record = records_.size() - 1;
    std::shared_ptr<Job> job = NewJob();
    fill(job->input);
    bool first = true;
    for (;;) {
      std::shared_ptr<Job> following;
      if (job->input.size() == kChunk) {
        following = NewJob();
        fill(following->input);
        if (following->input.size() == 0) {
          spare_.push_back(std::move(following));
          following.reset();
        }
      }
      const bool last = !following;
      job->level = level;
      job->last = last;
      pool_.Submit(job);
      Queue(std::move(job), record, first, last);
      if (last) return;
      CheckCancel();
      job = std::move(following);
      first = false;
    }
  }

  std::shared_ptr<Job> NewJob() {
    if (spare_.empty()) return std::make_shared<Job>();
    std::shared_ptr<Job> job = std::move(spare_.back());
    spare_.pop_back();
    job->crc = 0;
    job->error = nullptr;
    job->done = false;
    return job;
  }

  void Queue(std::shared_ptr<Job> job, std::size_t record, bool first, bool last) {
    inFlight_.push_back(Pending{std::move(job), record, first, last});
    while (inFlight_.size() >= maxInFlight_) EmitFront();
  }

  // Writes the oldest chunk once its worker is done, with the entry's local header before its
  // first chunk; a single chunk that deflate does not shrink is stored instead.
  void EmitFront() {
    Pending p = std::move(inFlight_.front());
    inFlight_.pop_front();
    Record& r = records_[p.record];
    if (!p.job) {
      r.offset = out_.offset();
      out_.Write(LocalHeader(r));
      done_ += 1;
      Report();
      CheckCancel();
      return;
    }
    Job& job = *p.job;
    pool_.Wait(job);
    const Buffer* data = &job.output;
    if (p.first) {
      r.offset = out_.offset();
      r.method = 8;
      if (p.last) {
        if (job.output.size() >= job.input.size()) {
          r.method = 0;
          data = &job.input;
        }
        r.crc = job.crc;
        r.size = job.input.size();
        r.compressed = data->size();
        CheckSizes(r);
      }
      out_.Write(LocalHeader(r));
    } else {
      r.crc = static_cast<std::uint32_t>(crc32_combine(r.crc, job.crc, static_cast<z_off_t>(job.input.size())));
      r.size += job.input.size();
      r.compressed += job.output.size();
    }
    if (p.first && !p.last) {
      r.crc = job.crc;
      r.size = job.input.size();
      r.compressed = job.output.size();
    }
    out_.Write(data->data(), data->size());
    done_ += static_cast<double>(job.input.size());
    spare_.push_back(std::move(p.job));
    if (p.last) {
      done_ += 1;
      if (!p.first) {
        CheckSizes(r);
        out_.WriteAt(LocalHeader(r), r.offset);
      }
    }
    Report();
    CheckCancel();
  }

  void CheckSizes(const Record& r) const {
    if (!r.zip64Local && (r.size >= k32 || r.compressed >= k32))
      throw Error("cannot write entry " + Quote(r.name) + " to " + describe_ +
                  ": the source grew past 4 GB while it was read");
  }

  void CheckCancel() const {
    if (cancel_ && cancel_()) throw Cancelled();
  }
  void Report() const {
    if (progress_) progress_(total_ > 0 ? std::min(done_ / total_, 1.0) : 1.0);
  }

  Output out_;
  std::string describe_;
  const ProgressCallback& progress_;
  const CancelCallback& cancel_;
  double total_;
  double done_ = 0;
  std::size_t maxInFlight_;
  std::vector<Record> records_;
  std::deque<Pending> inFlight_;
  std::vector<std::shared_ptr<Job>> spare_;
  Pool pool_;  // last: its threads stop before the jobs' owners go
};

}  // namespace

void WriteParallel(int fd, const std::string& path, const std::vector<PlainEntry>& entries,
                   const ProgressCallback& progress, const CancelCallback& cancel, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  double total = 0;
  for (const PlainEntry& e : entries) {
    total += 1;
    if (e.kind == PlainEntry::Kind::Memory) total += static_cast<double>(e.bytes->size());
    if (e.kind == PlainEntry::Kind::File) {
      struct stat st {};
      if (::stat(e.sourcePath.c_str(), &st) == 0) total += static_cast<double>(st.st_size);
    }
  }
  ParallelWriter writer(fd, path, progress, cancel, threads, total);
  writer.Start();
  for (const PlainEntry& e : entries) {
    switch (e.kind) {
      case PlainEntry::Kind::Directory:
        writer.AddDirectory(e);
        break;
      case PlainEntry::Kind::File:
        writer.AddFile(e);
        break;
      case PlainEntry::Kind::Memory:
        writer.AddMemory(e);
        break;
    }
  }
  writer.Finish();
}

}  // namespace platform::zip::detail
