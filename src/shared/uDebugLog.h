#pragma once
// The plain trace file that receives the names of the groups of update files as they run and
// the names of unexpected backup entries.

#include <string>

namespace shared {

// Path used for an empty file name: the environment variable TARVIX_DEBUG_LOG when set, else
// "debug.log" in the run's private folder (SetDebugLogFolder); empty when neither is given, and
// then nothing is written: a shared folder such as $TMPDIR never receives the file.
std::string DefaultDebugLogPath();
// The run's private folder, which goes with the run (and the file with it); empty for none.
void SetDebugLogFolder(const std::string& folder);

// Appends text and CR LF to the file (created when missing), as UTF-8; when addTime is set the
// time of day (HH:MM:SS) follows the text directly, before the CR LF. A file it creates is the
// owner's only (0600). Never throws: any failure, or no path, answers false and leaves the file
// as far as it was written.
bool WriteDebugLog(const std::string& text, const std::string& fileName = {}, bool addTime = false);

}  // namespace shared
