#pragma once
// Builds patch packages: the enciphered patch archive from a source folder, and a patch
// program that carries it with its parameters (and optionally the verifier library).

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvixpack {

// Bad input or a failed write; the text is one line for the operator and holds no password.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TPackEntry {
  std::string sourcePath;  // file on disk
  std::string entryName;   // name inside the archive, "/" separators
};

// The archive's entries in stored order: the settings file first, then the version
// directories in ascending version order, each with its files by path.
std::vector<TPackEntry> CollectPackage(const std::string& sourceDir);

// Writes the archive enciphered with the password derived from packagePassword.
void BuildArchive(const std::string& sourceDir, const std::string& packagePassword, const std::string& archive);

struct TProgramOptions {
  std::string sourceDir;
  std::string paramsFile;
  std::string output;
  std::string verifier;  // optional
  std::string base;      // empty: the tarvix program beside this tool
};

void BuildProgram(const TProgramOptions& options);

}  // namespace tarvixpack
