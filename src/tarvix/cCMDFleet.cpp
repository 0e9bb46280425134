/*
 * Updates many databases listed in a file. Execute parses the parallel, canary and keep-going
 * options, checks the carried package once, reads the targets against the patch's logon user, and
 * makes sure the error folder is a usable directory. Only then does it hand everything to
 * TFleetRun, together with this program's own path. A signal watcher sets a stop flag that the run
 * is given. The results are then counted by kind and printed as one summary line. Any problem
 * before the run sets the not-started exit code and touches no database; otherwise the exit code
 * is the run's.
 */
#include "tarvix/cCMDFleet.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/filesystem.h"
#include "platform/process.h"
#include "shared/backup/cBaseBackupRestore.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/cFleetRun.h"
#include "tarvix/cFleetTargets.h"
#include "tarvix/cIniSectionContainer.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/cUpdatePatchHelpers.h"

namespace tarvix {

using shared::WriteConsoleLine;

namespace {

int DefaultParallel() {
  // hardware_concurrency may answer 0 when the count is unknown; the default is then one target at
  // a time.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(cores);
}

// A whole number from 1 to 1000, or 0 when text is none.
int SmallCount(const std::string& text) {
  // At most four digits keeps stoi from overflowing and rejects signs, spaces and empty text. For
  // example, "0" and "1001" pass the digit test but fall outside 1..1000, so they give 0, as does
  // "12a".
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= 1000 ? n : 0;
}

std::string OwnProgram() {
  std::error_code ec;
  // /proc/self/exe names the running binary even when it was started through a relative path. When
  // it cannot be read, ParamStr(0) is used instead.
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? shared::ParamStr(0) : path.string();
}

// The package this program carries, checked once for every target: a package that would be
// refused is refused before any database is touched. Answers the patch's logon user.
std::string CheckCarriedPackage() {
  TPatchExecutorParams params;
  params.LoadFromText(TUpdateUtils::LoadResource("PatchParams"), "Form");
  const std::string folder = TUpdateUtils::CreateTempFolder();
  // The guard removes the temporary folder whether the check passes or throws.
  struct RemoveAtEnd {
    std::string folder;
    ~RemoveAtEnd() { TUpdateUtils::RemoveTempFolder(folder); }
  } removeAtEnd{folder};
  const std::string archive = folder + "patch.pdt";
  platform::fs::WriteFile(archive, TUpdateUtils::LoadResource("Patch"));
  // A package that would be refused throws here, and Execute reports this as not started.
  CheckBuiltPackage(archive, params.PackagePassword());
  return params.SchemeLogin();
}

}  // namespace

void TCMDFleet::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Оновлення багатьох баз даних: -fleet ПЕРЕЛІК КАТАЛОГ_ПОМИЛОК [параметри]");
  WriteConsoleLine();
  WriteConsoleLine("ПЕРЕЛІК: файл, у кожному рядку одна база даних — ім'я сервісу libpq або рядок з'єднання");
  WriteConsoleLine("(host=… port=… dbname=… чи postgresql://…) без пароля; порожні рядки й рядки з # пропускаються.");
  WriteConsoleLine("Пароль береться з параметрів патча або з файлу паролів libpq.");
  WriteConsoleLine("Кожна база даних оновлюється окремим запуском зі знімком бази даних як страховкою; її файл");
  WriteConsoleLine("помилок, звіт (JSON) і журнал консолі лягають у КАТАЛОГ_ПОМИЛОК, підсумок — у fleet.json там же.");
  WriteConsoleLine();
  WriteConsoleLine("Необов'язкові параметри:");
  WriteConsoleLine(" -parallel N     скільки баз даних оновлюється одночасно (типово: кількість ядер);");
  WriteConsoleLine(" -canary K       спершу оновлюються перші K баз даних, решта — лише якщо всі вони оновлені;");
  WriteConsoleLine(" -keep-going     після невдачі решта баз даних оновлюється далі (типово: нові не починаються).");
  WriteConsoleLine();
  WriteConsoleLine("Коди виходу: 0 — усі бази даних на версії патча, 1 — якусь не оновлено (її повернуто до знімка)");
  WriteConsoleLine("або не запускали, 2 — жодна не почалася. Повторний запуск тієї самої команди завершує решту.");
}

void TCMDFleet::Execute() {
  const std::string list = shared::ParamStr(2);
  const std::string folder = shared::ParamStr(3);
  if (list.empty() || folder.empty()) {
    WriteConsoleLine("Вкажіть перелік баз даних і каталог для файлів помилок: -fleet ПЕРЕЛІК КАТАЛОГ_ПОМИЛОК.");
    SetExitCode(kExitNotStarted);
    return;
  }
  TFleetOptions options;
  options.parallel = DefaultParallel();
  // Options follow the list and the folder, and end at the first empty argument.
  for (int i = 4; !shared::ParamStr(i).empty(); ++i) {
    if (IsCommand(i, "parallel") || IsCommand(i, "canary")) {
      const bool parallel = IsCommand(i, "parallel");
      const int n = SmallCount(shared::ParamStr(i + 1));
      if (n == 0) {
        WriteConsoleLine(std::string("Після -") + (parallel ? "parallel" : "canary") +
                         " вкажіть ціле число від 1 до 1000.");
        SetExitCode(kExitNotStarted);
        return;
      }
      (parallel ? options.parallel : options.canary) = n;
      ++i;
    } else if (IsCommand(i, "keep-going")) {
      options.keepGoing = true;
    } else if (IsCommand(i, "backup")) {
      WriteConsoleLine(
          "Резервна копія всього кластера в оновленні багатьох баз даних не робиться: вона зупиняє сервер для "
          "всіх, а повернення її скасувало б і вдалі оновлення сусідніх баз даних. Кожна база даних отримує "
          "власний знімок.");
      SetExitCode(kExitNotStarted);
      return;
    } else {
      WriteConsoleLine("Невідомий параметр " + shared::ParamStr(i) + ". Перелік параметрів: -help fleet.");
      SetExitCode(kExitNotStarted);
      return;
    }
  }

  std::vector<TFleetTarget> targets;
  try {
    // The package is checked before the list is read. Either failure ends in the same catch and
    // the same not-started message.
    const std::string patchUser = CheckCarriedPackage();
    targets = ReadFleetTargets(list, patchUser);
  } catch (const std::exception& e) {
    WriteConsoleLine(shared::DescribeFileFailure(e));
    WriteConsoleLine("Оновлення баз даних не починалося.");
    SetExitCode(kExitNotStarted);
    return;
  }
  try {
    std::filesystem::create_directories(folder);
    // is_directory catches a path that already exists as something other than a directory.
    if (!std::filesystem::is_directory(folder)) throw std::runtime_error("це не каталог");
    // A nonzero code from CreateErrorIn is wrapped as a system_error of the generic category, so
    // the one catch can describe it.
    if (const int error = platform::fs::CreateErrorIn(folder); error != 0)
      throw std::system_error(error, std::generic_category());
  } catch (const std::exception& e) {
    WriteConsoleLine("Каталог для файлів помилок " + PrintableName(folder) + " непридатний: " +
                     shared::DescribeFileFailure(e));
    WriteConsoleLine("Оновлення баз даних не починалося.");
    SetExitCode(kExitNotStarted);
    return;
  }

  WriteConsoleLine("Баз даних у переліку: " + std::to_string(targets.size()) +
                   "; одночасно: " + std::to_string(options.parallel) +
                   (options.canary > 0 ? "; спершу: " + std::to_string(options.canary) : std::string()) + ".");
  std::atomic<bool> stop{false};
  // The callback only sets stop. The run is given the flag, and it stays set afterwards for the
  // closing message.
  platform::process::SignalWatcher watcher([&stop](int) { stop = true; });
  // The run gets this program's path and a callback that prints each line it reports on the
  // console.
  TFleetRun run(OwnProgram(), folder, options, std::move(targets), [](const std::string& line) { WriteConsoleLine(line); });
  const int exitCode = run.Run(stop);

  // There is one slot per result kind, indexed by the enum's value, and the six slots are printed
  // in that order. Results are therefore expected to take only values 0 to 5.
  int counts[6] = {};
  for (const auto& r : run.Results()) ++counts[static_cast<int>(r.result)];
  WriteConsoleLine("Підсумок: оновлено " + std::to_string(counts[0]) + ", вже на версії патча " +
                   std::to_string(counts[1]) + ", не вдалося " + std::to_string(counts[2]) + ", не розпочато " +
                   std::to_string(counts[3]) + ", перервано " + std::to_string(counts[4]) + ", не запускалось " +
                   std::to_string(counts[5]) + ".");
  // stop is read again after the run, so a signal at any point adds the hint to rerun the same
  // command.
  if (stop) WriteConsoleLine("Запуск перервано сигналом завершення; повторіть ту саму команду, щоб завершити решту.");
  WriteConsoleLine("Підсумок у файлі " + PrintableName(folder + "/fleet.json"));
  SetExitCode(exitCode);
}

}  // namespace tarvix
