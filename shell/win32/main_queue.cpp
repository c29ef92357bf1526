/*
 * Wakes the main thread by posting a private message to the dispatcher window; its procedure then
 * runs one queued item.
 */
#include "shell/win32/main_queue.h"

namespace shell {

namespace {

constexpr UINT run_posted = WM_APP + 1;

}  // namespace

bool DispatcherQueue::wake() {
  HWND window = dispatcher.load();
  return window && PostMessageW(window, run_posted, 0, 0);
}

bool DispatcherQueue::dispatch(UINT msg) {
  if (msg != run_posted) return false;
  run_one();
  return true;
}

}  // namespace shell
