#include "platform/memory_module.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

using Update = unsigned char (*)(const char*, const char*, const char*);

// Files a module of this name left in folder. Only its own: other tests run beside this one and
// make and remove files in the program's folder.
long LeftBehind(const std::string& folder, const std::string& moduleName) {
  const std::string prefix = "." + moduleName + ".";
  long count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) ++count;
  return count;
}

}  // namespace

// A shared object given as bytes opens and answers through its exports, with no file of it
// left anywhere.
TEST(MemoryModule, OpensAnObjectFromItsBytesAndFindsItsSymbols) {
  const std::string image = ReadBytes(std::string(TVX_BIN_DIR) + "/libtvx_update_false.so");
  ASSERT_FALSE(image.empty());
  testsupport::TempDir tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());

  const platform::module::MemoryModule module(image, "tvx-update-false");
  const auto update = reinterpret_cast<Update>(module.Symbol("IsUpdateComplete"));
  EXPECT_EQ(update("u", "p", "d"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));

  try {
    module.Symbol("NoSuchExport");
    FAIL() << "a missing symbol was found";
  } catch (const platform::module::Error& e) {
    EXPECT_NE(std::string(e.what()).find("NoSuchExport"), std::string::npos) << e.what();
  }
}

// Refused from memory, the bytes are tried from a file in each fallback folder, which all go
// again; the refusal names every place tried.
TEST(MemoryModule, BytesThatAreNoObjectAreRefusedNamingEveryPlaceTried) {
  testsupport::TempDir runtime, tmp;
  testsupport::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.str().c_str());
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  const std::string programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  for (const std::string& image : {std::string(), std::string("not an object at all")}) {
    try {
      platform::module::MemoryModule module(image, "broken-module-named");
      FAIL() << "loaded " << image.size() << " bytes of garbage";
    } catch (const platform::module::Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("не вдалося завантажити модуль broken-module-named"), std::string::npos) << what;
      if (image.empty()) continue;
      for (const std::string& folder : {runtime.str(), programFolder, tmp.str()})
        EXPECT_NE(what.find(folder + ": "), std::string::npos) << folder << "\n" << what;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(runtime.str()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));
  EXPECT_EQ(LeftBehind(programFolder, "broken-module-named"), 0);
}

namespace {

// As a sandbox does: memfd_create fails with EPERM for this process from now on.
bool RefuseMemoryFiles() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_memfd_create, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a child process and answers its exit code (100 + signal when it was killed).
int InChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

// Without memory files the module opens from the first folder that takes it: the runtime
// folder, else the program's own; the file goes as soon as it is open.
TEST(MemoryModule, WithoutMemoryFilesTheFallbackFoldersServeInTurn) {
  const std::string image = ReadBytes(std::string(TVX_BIN_DIR) + "/libtvx_update_false.so");
  ASSERT_FALSE(image.empty());
  const std::string programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  testsupport::TempDir runtime, tmp;
  testsupport::ScopedEnv tmpdir("TMPDIR", tmp.str().c_str());
  // 1 memory files not refused, 2 not opened, 3 wrong answer, 4 a file left, 5 the refusal
  // unnamed, 6 opened from another folder
  const auto opens = [&](const char* runtimeFolder, const std::string& loadedFrom, const std::string& expectTried) {
    return InChild([&] {
      if (!RefuseMemoryFiles() || ::syscall(__NR_memfd_create, "probe", 0) != -1) return 1;
      if (runtimeFolder != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", runtimeFolder, 1);
      } else {
        ::unsetenv("XDG_RUNTIME_DIR");
      }
      try {
        const platform::module::MemoryModule module(image, "tvx-update-false");
        if (reinterpret_cast<Update>(module.Symbol("IsUpdateComplete"))("u", "p", "d") != 0) return 3;
        if (ReadBytes("/proc/self/maps").find(loadedFrom + "/.tvx-update-false.") == std::string::npos) return 6;
      } catch (const platform::module::Error&) {
        return 2;
      }
      if (!std::filesystem::is_empty(runtime.str()) || !std::filesystem::is_empty(tmp.str()) ||
          LeftBehind(programFolder, "tvx-update-false") != 0)
        return 4;
      try {
        const platform::module::MemoryModule broken("garbage", "broken-module");
      } catch (const platform::module::Error& e) {
        const std::string what = e.what();
        return what.find("файл у пам'яті: ") != std::string::npos && what.find(expectTried) != std::string::npos ? 0
                                                                                                               : 5;
      }
      return 2;
    });
  };
  EXPECT_EQ(opens(runtime.str().c_str(), runtime.str(), runtime.str() + ": "), 0) << "from the runtime folder";
  EXPECT_EQ(opens("/proc/no-such-folder", programFolder, "/proc/no-such-folder: No such file or directory; " + programFolder),
            0)
      << "from the program's folder";
  EXPECT_EQ(opens(nullptr, programFolder, programFolder + ": "), 0) << "without a runtime folder";
}
