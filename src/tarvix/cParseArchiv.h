#pragma once
// The patch archive as the engine sees it: the flat entry list turned into the ordered
// version directories newer than the installed version, and the version number rules.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarvix/cVersionFileContainer.h"

namespace platform::zip {
class Reader;
}

namespace tarvix {

// Everything the parser must know about the patch; implemented by the algorithm.
class IPriorityChecker {
 public:
  virtual ~IPriorityChecker() = default;
  virtual int GetPriority(const std::string& groupDir) = 0;
  virtual int GetVersionDirLevel() = 0;
  virtual bool IsServiceScript(const std::string& fileName) = 0;
  virtual std::string GetCurrentVersion() = 0;  // never empty
};

// (upper-cased version directory name -> its container), in the order of each directory's
// first entry in the archive.
using TVersionDirList = std::vector<std::pair<std::string, std::unique_ptr<TcVersionFileContainer>>>;

class TcParseArchiv {
 public:
  // Neither is owned; both must outlive the parser.
  TcParseArchiv(const platform::zip::Reader* zip, IPriorityChecker* checker);

  void Exclude(const std::string& name);
  // Replaces result with the version directories newer than the installed version. A failing
  // parse throws and leaves result empty. Every entry of the package is checked, also those of
  // directories that are not run: safe names, an extension for every file, version directory
  // names of four numbers, directories in ascending version order.
  void Parse(TVersionDirList& result);

  // Entries skipped because they carry a built-in service script's name, one line each
  // ("Файл "..." пропущено: це службовий скрипт, ..."), for the run's log.
  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  const platform::zip::Reader* zip_;
  IPriorityChecker* checker_;
  std::vector<std::string> excluded_;
  std::vector<std::string> warnings_;
};

// UPD2.0.1.4 gives 2.0.1.4, R10.2 gives 10.2; a name without "." is an internal consistency error.
std::string VersionOfDirectory(const std::string& dirName);
// The version of a directory that may be run and recorded: exactly four components, each a
// decimal number that CompareVersions reads as it is (no sign, at most 2147483647). Anything
// else is an internal consistency error naming the directory.
std::string CheckedVersionOfDirectory(const std::string& dirName);
// Negative when a is older than b, 0 when equal, positive when newer; only as many
// components as the shorter version has are compared.
int CompareVersions(const std::string& a, const std::string& b);

// The password the archive is enciphered with, derived from the package password with
// the build's offset; the patch program and the package builder share it.
std::string DeriveArchivePassword(const std::string& packagePassword);
int ArchiveKeyOffset();

// The patch parameters as a built program carries them: enciphered (traditional PKWARE) with a
// key derived, with the build's offset, from a random value stored beside them. Whoever holds
// the program and this code can read them; the cipher only keeps them out of casual reading.
std::string EncipherPatchParams(const std::string& text);
bool IsEncipheredPatchParams(const std::string& payload);
// A payload that does not decipher to its checksum is an internal consistency error.
std::string DecipherPatchParams(const std::string& payload);

// Upper case of a name for comparisons (Latin and Cyrillic letters).
std::string UpperText(const std::string& text);

}  // namespace tarvix
