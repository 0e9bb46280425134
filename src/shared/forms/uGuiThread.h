#pragma once
// Work that runs off the windows' thread (the patch window's update) hands everything that
// touches a window back to that thread: widgets and modal dialogs live on it only.

#include <functional>

namespace shared {

// True on the application's thread, and before or without an application.
bool OnGuiThread();

// Runs fn on the application's thread and waits for it to return; at once when called there.
// The application's thread must be running its event loop (a modal dialog's counts) or waiting
// for nothing the caller holds.
void RunOnGuiThread(const std::function<void()>& fn);

template <typename Result>
Result RunOnGuiThread(const std::function<Result()>& fn) {
  Result result{};
  RunOnGuiThread(std::function<void()>([&] { result = fn(); }));
  return result;
}

}  // namespace shared
