#pragma once
// The plain trace file that receives the names of the groups of update files as they run and
// the names of unexpected backup entries.

#include <string>

namespace shared {

// Path used for an empty file name: the environment variable TARVIX_DEBUG_LOG when set, else
// "debug.log" in the temporary folder (platform::fs::TempRoot).
std::string DefaultDebugLogPath();

// Appends text and CR LF to the file (created when missing), as UTF-8; when addTime is set the
// time of day (HH:MM:SS) follows the text directly, before the CR LF. Never throws: any failure
// answers false and leaves the file as far as it was written.
bool WriteDebugLog(const std::string& text, const std::string& fileName = {}, bool addTime = false);

}  // namespace shared
