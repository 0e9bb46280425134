/*
 * Writes the patch archive embedded in the program's resources to a file, and starts the patch
 * program. The file is the one named on the command line, or patch.pdt in the program folder.
 * Execute first prints the description, capitalised, and the form caption from the patch
 * parameters. It then refuses a target that cannot be written before saving anything. Exit code 1
 * is set when the save was refused, threw, or left no file behind. StartPatchProgram stores the
 * arguments and the version block, then registers every command in a fixed order.
 */
#include "tarvix/cCMDExtractPatch.h"

#include <filesystem>
#include <vector>

#include "platform/encoding.h"
#include "platform/filesystem.h"
#include "tarvix/cCMDBackup.h"
#include "tarvix/cCMDFleet.h"
#include "tarvix/cCMDPatchExecute.h"
#include "tarvix/cCMDSnapshot.h"
#include "tarvix/cIniSectionContainer.h"
#include "tarvix/cPackageCheck.h"
#include "tarvix/cUpdatePatchHelpers.h"

namespace tarvix {

using shared::WriteConsoleLine;

namespace {

// First letter upper case, every other letter lower case.
std::string Capitalised(const std::string& text) {
  const std::string lower = platform::encoding::LowerUtf8(text);
  std::size_t firstLen = 1;
  if (!lower.empty()) {
    const auto lead = static_cast<unsigned char>(lower[0]);
    // The lead byte gives the UTF-8 length of the first character: below 0x80 one byte, below 0xE0
    // two, below 0xF0 three, otherwise four. For example, a Cyrillic letter with lead byte 0xD0
    // takes two bytes, so the whole letter is upper-cased.
    firstLen = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  // Clamping keeps substr inside the string when a sequence is cut short. On empty text both parts
  // are empty and so is the result.
  firstLen = std::min(firstLen, lower.size());
  return platform::encoding::UpperUtf8(lower.substr(0, firstLen)) + lower.substr(firstLen);
}

// FormCaption of the carried patch parameters. They hold the passwords, so they are read in
// memory: no file of them exists for a kill to leave behind.
std::string PatchCaption() {
  TPatchExecutorParams params;
  params.LoadFromText(TUpdateUtils::LoadResource("PatchParams"), "Form");
  return TUpdateUtils::ConvertLineBreaks(params.FormCaption());
}

}  // namespace

void TCMDExtractPatch::PrintHelp() {
  TCustomCMDCommand::PrintHelp();
  WriteConsoleLine();
  WriteConsoleLine("Команда видобутку файлу оновлення.");
  WriteConsoleLine();
  WriteConsoleLine("Параметр \"назва файлу оновлення\":");
  WriteConsoleLine(" видобуток буде виконано у заданий параметром файл.");
}

std::string TCMDExtractPatch::DefaultTarget() { return platform::fs::ProgramFolder() + "/patch.pdt"; }

void TCMDExtractPatch::Execute() {
  std::string target = shared::ParamStr(2);
  if (target.empty()) target = DefaultTarget();

  WriteConsoleLine(Capitalised(GetDescription()));
  WriteConsoleLine();
  shared::WriteConsoleText(PatchCaption());
  WriteConsoleLine();

  // Only a write that succeeded counts: an older file at the target proves nothing. What is not
  // a regular file is never replaced by one.
  std::string failure = TUpdateUtils::OutputFileRefusal(target);
  if (failure.empty()) {
    try {
      // An exception from the save becomes the failure text, so a throw and a refusal end in the
      // same lines and exit code.
      TUpdateUtils::SaveResourceToFile("Patch", target);
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  // Existence is checked as well: a save that threw nothing but left no file still fails, though
  // with no reason line, since failure stays empty.
  if (failure.empty() && std::filesystem::exists(target)) {
    WriteConsoleLine("Патч збережено в файл " + PrintableName(target));
  } else {
    WriteConsoleLine("Неможливо записати файл " + target);
    if (!failure.empty()) WriteConsoleLine(failure);
    SetExitCode(1);
  }
}

void StartPatchProgram(int argc, char** argv, const std::string& fileVersion) {
  // Arguments are stored first, since every command reads them through ParamStr.
  shared::SetProgramArgs(std::vector<std::string>(argv, argv + argc));
  shared::SetVersionBlock(shared::TVersionBlock{"", fileVersion, ""});
  RegisterPatchCommands();
}

void RegisterPatchCommands() {
  // Extract is registered first and the four snapshot commands last.
  shared::RegisterCommand(shared::CommandClassOf<TCMDExtractPatch>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDPatchExecute>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDPatchPlan>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDFleet>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDBackup>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDRestore>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDSnapshotList>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDSnapshotRestore>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDSnapshotDrop>());
  shared::RegisterCommand(shared::CommandClassOf<TCMDSnapshotRelease>());
}

}  // namespace tarvix
