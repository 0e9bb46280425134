// The report-module patch program (see lumbra/uProgram.h).
#include "lumbra/uProgram.h"

int main(int argc, char** argv) { return lumbra::RunProgram(argc, argv); }
