#pragma once
// The report-module patch program's start: the window, one run per start, and the signals that
// stop a run. Exit code 0 after a successful update or when the window was only closed, 1 when
// the run failed, was refused or was stopped by a signal, 2 without a display.

#include <functional>

namespace lumbra {

class TfrmMain;

// Runs the program. shown, when given, is called once the window is on the screen (the tests
// fill the fields and press the button there, as an operator would).
int RunProgram(int argc, char** argv, const std::function<void(TfrmMain&)>& shown = {});

}  // namespace lumbra
