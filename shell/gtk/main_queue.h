#pragma once
// The main-thread queue's wake-up on GLib's default main context.

#include <memory>

#include "shell/main_queue.h"

namespace shell {

class GlibMainQueue final : public MainQueue, public std::enable_shared_from_this<GlibMainQueue> {
 protected:
  bool wake() override;
};

}  // namespace shell
