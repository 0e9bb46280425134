// Build tool of the verification library.
//   stamp-payloads BASE TARGET NAME=FILE ...    TARGET := BASE with the files appended as payloads
//   stamp-payloads --check-rows LIST OUTPUT     OUTPUT := the check-row document of LIST
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "cCheckRowsDocument.h"
#include "platform/filesystem.h"
#include "platform/resources.h"

namespace {

int Usage() {
  std::cerr << "usage: stamp-payloads BASE TARGET NAME=FILE ...\n"
               "       stamp-payloads --check-rows LIST OUTPUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "--check-rows") {
      if (args.size() != 3) return Usage();
      platform::fs::WriteFile(args[2], stamp::CheckRowsDocument(stamp::ReadCheckRowList(args[1])));
      return 0;
    }
    if (args.size() < 2) return Usage();
    std::map<std::string, std::string> payloads;
    for (std::size_t i = 2; i < args.size(); ++i) {
      const auto eq = args[i].find('=');
      if (eq == std::string::npos || eq == 0) return Usage();
      payloads[args[i].substr(0, eq)] = platform::fs::ReadFile(args[i].substr(eq + 1));
    }
    platform::resources::Stamp(args[0], payloads, args[1]);
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "stamp-payloads: " << e.what() << '\n';
    return 1;
  }
}
