#pragma once
// The main-thread queue's wake-up: a message to the dispatcher window.

#include <windows.h>

#include <atomic>

#include "shell/main_queue.h"

namespace shell {

class DispatcherQueue final : public MainQueue {
 public:
  // Message-only window that runs posted work; read from any thread.
  std::atomic<HWND> dispatcher = nullptr;
  // Main thread: the dispatcher window's procedure hands each message here
  // first. The wake-up's runs one posted work; false for any other.
  bool dispatch(UINT msg);

 protected:
  bool wake() override;
};

}  // namespace shell
