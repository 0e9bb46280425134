#pragma once
// The two-bar progress display that backup and restore report to; the patch window
// implements it, and TNullShowProgress stands in when nobody shows anything.

#include <string>

namespace shared {

class IShowProgress {
 public:
  virtual ~IShowProgress() = default;
  virtual void StartProgress(const std::string& totalCaption, const std::string& detailCaption) = 0;
  virtual void SetTotalRange(int minimum, int maximum, int position) = 0;
  virtual void SetDetailRange(int minimum, int maximum, int position) = 0;
  virtual void SetTotalCaption(const std::string& text) = 0;
  virtual void SetDetailCaption(const std::string& text) = 0;
  virtual void SetTotalPosition(int position) = 0;
  virtual void SetDetailPosition(int position) = 0;
  virtual bool IsCancelled() = 0;
  virtual void FinishProgress() = 0;
};

class TNullShowProgress final : public IShowProgress {
 public:
  void StartProgress(const std::string&, const std::string&) override {}
  void SetTotalRange(int, int, int) override {}
  void SetDetailRange(int, int, int) override {}
  void SetTotalCaption(const std::string&) override {}
  void SetDetailCaption(const std::string&) override {}
  void SetTotalPosition(int) override {}
  void SetDetailPosition(int) override {}
  bool IsCancelled() override { return false; }
  void FinishProgress() override {}
};

}  // namespace shared
