/*
 * Test doubles and helpers shared by the backup and restore tests. RecordingParams keeps each
 * error, log line and question in public vectors and answers every question with a value the test
 * sets. RecordingProgress keeps captions and total-bar positions and leaves cancellation to an
 * optional callback. Records parses description text lines into records. WithEntry makes a copy of
 * an archive in which one entry's contents are replaced, for tests that need damaged archives.
 */
#pragma once
// What backup and restore tests hand the classes: parameters that record every message, and a
// progress that can cancel at a chosen stage.

#include <zip.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/backup/cDBInformation.h"
#include "shared/cAppParams.h"
#include "shared/cShowProgress.h"
#include "support/private_cluster.h"

namespace testsupport {

class RecordingParams : public shared::IApplicationParams {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  // Returns the index of the line just appended, so the first line logged gets 0.
  int AddLogLine(const std::string& text) override {
    log.push_back(text);
    return static_cast<int>(log.size()) - 1;
  }
  // Each question is stored and answered with the current value of answer, so a test picks the
  // reply by setting answer before the call.
  int AskQuestion(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  // Returns the same constant the fixtures use as the section name in the registry file, so a
  // backup object finds the section they wrote.
  std::string GetServerRegistryKey() override { return kServerRegistryKey; }

  // Puts a newline after each error and returns an empty text when nothing was shown, which makes
  // it usable as an assertion message.
  std::string AllErrors() const {
    std::string all;
    for (const auto& e : errors) all += e + "\n";
    return all;
  }

  std::vector<std::string> errors, log, questions;
  // Returned by every AskQuestion call.
  int answer = 6;
};

class RecordingProgress : public shared::IShowProgress {
 public:
  // Only the total caption is kept; the detail caption argument is dropped.
  void StartProgress(const std::string& total, const std::string&) override { captions.push_back(total); }
  // Only the position is recorded; the range bounds are ignored.
  void SetTotalRange(int, int, int position) override { totals.push_back(position); }
  void SetDetailRange(int, int, int) override {}
  void SetTotalCaption(const std::string& text) override { captions.push_back(text); }
  void SetDetailCaption(const std::string& text) override { captions.push_back(text); }
  void SetTotalPosition(int position) override { totals.push_back(position); }
  void SetDetailPosition(int) override {}
  // Never cancels while cancel is empty. Once set, the callback is asked at each poll, so a test
  // can cancel at a chosen stage.
  bool IsCancelled() override { return cancel && cancel(); }
  void FinishProgress() override { ++finished; }

  std::vector<std::string> captions;
  std::vector<int> totals;
  std::function<bool()> cancel;
  // Counts FinishProgress calls.
  int finished = 0;
};

// Description lines as the restore holds them.
inline std::vector<shared::TFileLine> Records(const std::vector<std::string>& lines) {
  std::vector<shared::TFileLine> records;
  // Lines are parsed in order, and a malformed line raises whatever ParseFileLine throws.
  for (const auto& line : lines) records.push_back(shared::ParseFileLine(line));
  return records;
}

// Copies the archive file to copy with the entry name holding text instead (libzip writes the
// entry anew, checksum included); returns copy.
inline std::string WithEntry(const std::string& file, const std::string& copy, const std::string& name,
                             const std::string& text) {
  // The work is done on a copy so the original archive stays intact for other cases; an existing
  // copy is overwritten.
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  int error = 0;
  zip_t* zip = zip_open(copy.c_str(), 0, &error);
  if (zip == nullptr) throw std::runtime_error("cannot open " + copy);
  // Matches the exact entry name and returns -1 when it is absent; that case is caught with the
  // other failures below.
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
  // A freep argument of 0 means libzip never frees text's buffer. libzip reads the buffer only
  // when zip_close writes the archive, so text must stay alive until then.
  zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
  // On success zip_file_replace takes over source and zip_close writes and frees the handle. If
  // zip_close fails, the handle stays open, and zip_discard releases it without writing.
  if (index < 0 || source == nullptr || zip_file_replace(zip, static_cast<zip_uint64_t>(index), source, 0) != 0 ||
      zip_close(zip) != 0) {
    zip_discard(zip);
    throw std::runtime_error("cannot replace " + name + " in " + copy);
  }
  return copy;
}

}  // namespace testsupport
