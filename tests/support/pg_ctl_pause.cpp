/*
 * Builds a private bin folder under /tmp that mirrors the real PostgreSQL binaries by symlink,
 * except pg_ctl. That one becomes a shell script that counts calls with the chosen action; at the
 * chosen call it creates the reached file and waits for a go or skip file. TVX_PG_BINDIR points at
 * the folder until Remove or destruction.
 */
#include "support/pg_ctl_pause.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace testsupport {

namespace stdfs = std::filesystem;

PgCtlPause::PgCtlPause(const std::string& dataDirectory, const std::string& action, int occurrence) {
  char pattern[] = "/tmp/tvx-pause-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  // The cluster's account runs pg_ctl and writes the marks.
  ::chmod(folder_.c_str(), 0777);
  const std::string bin = folder_ + "/bin";
  stdfs::create_directory(bin);
  std::string real = std::getenv("TVX_PG_BINDIR") ? std::getenv("TVX_PG_BINDIR") : "";
  // Without TVX_PG_BINDIR the version comes from the first two characters of PG_VERSION, so "16\n"
  // gives /usr/lib/postgresql/16/bin.
  if (real.empty()) real = "/usr/lib/postgresql/" + ReadFile(dataDirectory + "/PG_VERSION").substr(0, 2) + "/bin";
  for (const auto& entry : stdfs::directory_iterator(real))
    if (entry.path().filename() != "pg_ctl") stdfs::create_symlink(entry.path(), bin / entry.path().filename());
  const std::string f = "'" + folder_ + "/";
  // With occurrence 2, the first matching call leaves one line in calls and runs on, and the
  // second makes two lines and holds. Once reached exists, no further call is counted.
  const std::string count = "if [ \"$1\" = " + action + " ] && [ ! -e " + f + "reached' ]; then\n  echo >> " + f +
                            "calls'\n  [ $(wc -l < " + f + "calls') -ge " + std::to_string(occurrence) +
                            " ] && hold=1\nfi\n";
  const std::string wait =
      "if [ -n \"$hold\" ]; then\n  : > " + f + "reached'\n  i=0\n  while [ ! -e " + f + "go' ] && [ ! -e " + f +
      "skip' ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i+1)); done\n  [ -e " + f + "skip' ] && exit 1\nfi\n";
  std::string script = "#!/bin/sh\nhold=\n" + count;
  if (action == "start") script += wait;
  // The real pg_ctl's exit code is kept in rc, so a hold placed after a stop still reports it.
  script += "'" + real + "/pg_ctl' \"$@\"\nrc=$?\n";
  if (action == "stop") script += wait;
  script += "exit $rc\n";
  std::ofstream(bin + "/pg_ctl") << script;
  ::chmod((bin + "/pg_ctl").c_str(), 0755);
  ::chmod(bin.c_str(), 0755);
  env_.emplace("TVX_PG_BINDIR", bin.c_str());
}

PgCtlPause::~PgCtlPause() {
  env_.reset();
  std::error_code ec;
  stdfs::remove_all(folder_, ec);
}

bool PgCtlPause::Reached() const { return stdfs::exists(folder_ + "/reached"); }

// Creates a file named after word; the script reacts only to go and skip.
void PgCtlPause::Release(const char* word) const { std::ofstream(folder_ + "/" + word).put('\n'); }

}  // namespace testsupport
