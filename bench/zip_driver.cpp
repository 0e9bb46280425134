// Packs, checks and unpacks a folder the way the backup and the restore use the archive
// layer, for bench/backup.sh:
//
//   tvx-zipbench pack FOLDER ARCHIVE [THREADS [LEVEL]]
//                                                every file and folder below FOLDER, stored
//                                                relative to "/", level 6 unless given
//   tvx-zipbench test ARCHIVE [THREADS]          Reader::TestAll
//   tvx-zipbench unpack ARCHIVE FOLDER [THREADS] every entry below FOLDER with its path: the
//                                                folders made here, the files by
//                                                Reader::ExtractFiles, as the restore does
//
// Exit code 0 on success, 1 on a failed check, 2 on an error (the text on stderr).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/zip_archive.h"

namespace fs = std::filesystem;
namespace zip = platform::zip;

namespace {

std::string StoredName(const fs::path& p) {
  return fs::absolute(p).lexically_normal().relative_path().generic_string();
}

int Pack(const fs::path& folder, const std::string& archive, unsigned threads, int level) {
  zip::Writer writer(archive);
  writer.SetCompressionLevel(level);
  writer.SetThreads(threads);
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_directory() && !item.is_symlink())
      writer.AddDirectory(StoredName(item.path()));
    else if (item.is_regular_file())
      writer.AddFile(item.path().string(), StoredName(item.path()));
  }
  writer.Commit();
  return 0;
}

int Test(const std::string& archive, unsigned threads) {
  zip::Reader reader;
  reader.OpenFile(archive);
  reader.SetThreads(threads);
  const auto failed = reader.TestAll();
  for (const auto& name : failed) std::cerr << "damaged: " << name << "\n";
  return failed.empty() ? 0 : 1;
}

int Unpack(const std::string& archive, const std::string& folder, unsigned threads) {
  zip::Reader reader;
  reader.OpenFile(archive);
  reader.SetThreads(threads);
  std::vector<zip::FileTarget> files;
  for (const auto& e : reader.Entries()) {
    const fs::path target = fs::path(folder) / e.storedName;
    if (e.isDirectory()) {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(target.parent_path());
    zip::FileTarget file;
    file.index = e.index;
    file.path = target.string();
    files.push_back(file);
  }
  reader.ExtractFiles(files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string verb = argc > 1 ? argv[1] : "";
    const auto threads = [&](int at) { return argc > at ? static_cast<unsigned>(std::atoi(argv[at])) : 0u; };
    if (verb == "pack" && argc >= 4 && argc <= 6)
      return Pack(argv[2], argv[3], threads(4), argc == 6 ? std::atoi(argv[5]) : 6);
    if (verb == "test" && (argc == 3 || argc == 4)) return Test(argv[2], threads(3));
    if (verb == "unpack" && (argc == 4 || argc == 5)) return Unpack(argv[2], argv[3], threads(4));
    std::cerr << "usage: tvx-zipbench pack FOLDER ARCHIVE [THREADS [LEVEL]] | test ARCHIVE [THREADS] | unpack ARCHIVE FOLDER "
                 "[THREADS]\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "tvx-zipbench: " << e.what() << "\n";
    return 2;
  }
}
