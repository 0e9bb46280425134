// tarvix-pack: builds a patch program (or only its archive) from a source folder.
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "tarvix-pack/cPackBuilder.h"

namespace {

// Printed on --help (exit 0) and after every argument error, which exits with status 2.
const char* kUsage =
    "usage:\n"
    "  tarvix-pack --source DIR --params PARAMS.ini --output PROGRAM [--verifier LIB.so] [--base TARVIX]\n"
    "  tarvix-pack --source DIR --password PWD --archive FILE\n";

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opts;
  // Each accepted option consumes the next argument as its value; a repeated option keeps its last
  // value because the map entry is overwritten.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    }
    static const char* known[] = {"--source", "--params",   "--output", "--verifier",
                                  "--base",   "--password", "--archive"};
    bool ok = false;
    for (const char* k : known) ok = ok || arg == k;
    // An unknown option, or a known one at the end of argv with no value, stops parsing before any
    // build starts.
    if (!ok || i + 1 >= argc) {
      std::cerr << "tarvix-pack: " << (ok ? "missing value for " : "unknown option ") << arg << "\n" << kUsage;
      return 2;
    }
    opts[arg] = argv[++i];
  }
  auto has = [&](const char* k) { return opts.count(k) > 0; };

  try {
    // The presence of --archive alone picks archive-only mode, so program options given with it
    // are rejected rather than silently ignored.
    if (has("--archive")) {
      if (!has("--source") || !has("--password") || has("--output") || has("--params")) {
        std::cerr << "tarvix-pack: --archive needs --source and --password (and no --output/--params)\n" << kUsage;
        return 2;
      }
      tarvixpack::BuildArchive(opts["--source"], opts["--password"], opts["--archive"]);
      std::cout << "archive written: " << opts["--archive"] << "\n";
    } else {
      // --verifier and --base stay optional here, while --password is refused in this mode.
      if (!has("--source") || !has("--params") || !has("--output") || has("--password")) {
        std::cerr << "tarvix-pack: a patch program needs --source, --params and --output\n" << kUsage;
        return 2;
      }
      // Absent optional options are passed as empty strings, which TProgramOptions treats as no
      // verifier and the default base.
      tarvixpack::BuildProgram({opts["--source"], opts["--params"], opts["--output"],
                                has("--verifier") ? opts["--verifier"] : std::string(),
                                has("--base") ? opts["--base"] : std::string()});
      std::cout << "patch program written: " << opts["--output"] << "\n";
    }
  } catch (const std::exception& e) {
    // Build failures arrive as exceptions and exit with status 1, apart from usage errors, which
    // exit with 2.
    std::cerr << "tarvix-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
