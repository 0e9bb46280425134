#pragma once
// What backup and restore tests hand the classes: parameters that record every message, and a
// progress that can cancel at a chosen stage.

#include <functional>
#include <string>
#include <vector>

#include "shared/cAppParams.h"
#include "shared/cShowProgress.h"
#include "support/private_cluster.h"

namespace testsupport {

class RecordingParams : public shared::IApplicationParams {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  int AddLogLine(const std::string& text) override {
    log.push_back(text);
    return static_cast<int>(log.size()) - 1;
  }
  int AskQuestion(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  std::string GetServerRegistryKey() override { return kServerRegistryKey; }

  std::string AllErrors() const {
    std::string all;
    for (const auto& e : errors) all += e + "\n";
    return all;
  }

  std::vector<std::string> errors, log, questions;
  int answer = 6;
};

class RecordingProgress : public shared::IShowProgress {
 public:
  void StartProgress(const std::string& total, const std::string&) override { captions.push_back(total); }
  void SetTotalRange(int, int, int position) override { totals.push_back(position); }
  void SetDetailRange(int, int, int) override {}
  void SetTotalCaption(const std::string& text) override { captions.push_back(text); }
  void SetDetailCaption(const std::string& text) override { captions.push_back(text); }
  void SetTotalPosition(int position) override { totals.push_back(position); }
  void SetDetailPosition(int) override {}
  bool IsCancelled() override { return cancel && cancel(); }
  void FinishProgress() override { ++finished; }

  std::vector<std::string> captions;
  std::vector<int> totals;
  std::function<bool()> cancel;
  int finished = 0;
};

}  // namespace testsupport
