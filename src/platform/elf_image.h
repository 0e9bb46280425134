#pragma once
// Whether bytes hold a whole shared object for this machine. The loader maps an object's
// segments straight from its file: one cut short is mapped past its end, and the first touch of
// the missing part kills the process with SIGBUS instead of failing the load.

#include <string>
#include <string_view>

namespace platform::elf {

// Empty when image is a whole ELF shared object this process can load; otherwise why not, in
// Ukrainian (the operator reads it as the reason a library was refused).
std::string SharedObjectProblem(std::string_view image);

}  // namespace platform::elf
