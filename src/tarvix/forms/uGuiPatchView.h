#pragma once
// What the patch window hands its workflow, whose run goes on off the window's thread: every
// call the run makes of them is made by the window's thread, the run waiting for it. The run
// thus sees the window exactly as when it ran on that thread (an answer given, a line shown).

#include <memory>

#include "tarvix/cPatchExecutor.h"

namespace tarvix {

// The window's view; window is not owned and outlives the answer.
std::unique_ptr<IPatchView> GuiThreadView(IPatchView& window);

// The carried checks show their findings in windows of their own; verifier is not owned and
// outlives the answer.
std::unique_ptr<IPatchVerifier> GuiThreadVerifier(IPatchVerifier& verifier);

}  // namespace tarvix
