// The system's word on the network and on sleep, for the windows' waits.

#include "shell/win32/connectivity.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <memory>

#include "shell/win32/core.h"

namespace shell {

// Shared between the system's callback threads and the main thread.
struct NetworkWatch {
  std::weak_ptr<AppCore> core;
  std::shared_ptr<MainQueue> queue;
  // A change is on its way to the main thread: later ones ride with it.
  std::atomic<bool> posted{false};
};

namespace {

void tell(const std::shared_ptr<NetworkWatch>& watch) {
  if (watch->posted.exchange(true)) return;
  // Dropped unrun when the loop has ended: the core is going.
  (void)watch->queue->post([weak = std::weak_ptr<NetworkWatch>(watch)] {
    auto w = weak.lock();
    if (!w) return;
    w->posted = false;
    if (auto core = w->core.lock()) core->connectivity_changed(ConnectivityChange::network_changed);
  });
}

// NotifyIpInterfaceChange and NotifyUnicastIpAddressChange: called on a
// thread of the system's, serialised per registration; the row says what
// changed, which does not matter here. The context is the core, which
// outlives the registrations: unwatch_connectivity cancels them, and waits
// for a callback under way, before its watch goes.
void CALLBACK interface_changed(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  network_changed(*static_cast<AppCore*>(context));
}
void CALLBACK address_changed(PVOID context, PMIB_UNICASTIPADDRESS_ROW, MIB_NOTIFICATION_TYPE) {
  network_changed(*static_cast<AppCore*>(context));
}

}  // namespace

void network_changed(AppCore& core) {
  if (auto watch = core.network_watch) tell(watch);
}

void watch_connectivity(AppCore& core) {
  if (core.network_watch) return;
  auto watch = std::make_shared<NetworkWatch>();
  watch->core = std::static_pointer_cast<AppCore>(core.shared_from_this());
  watch->queue = core.queue;
  core.network_watch = watch;
  // Both families; no first call for the state as it is. Without either
  // registration (Wine's are stubs that give no handle) the pauses run
  // their time.
  HANDLE interfaces = nullptr, addresses = nullptr;
  if (NotifyIpInterfaceChange(AF_UNSPEC, interface_changed, &core, FALSE, &interfaces) ==
          NO_ERROR &&
      interfaces)
    core.network_notifications.push_back(interfaces);
  if (NotifyUnicastIpAddressChange(AF_UNSPEC, address_changed, &core, FALSE, &addresses) ==
          NO_ERROR &&
      addresses)
    core.network_notifications.push_back(addresses);
}

void unwatch_connectivity(AppCore& core) {
  // CancelMibChangeNotify2 waits for a callback under way (which is why a
  // callback may not call it): afterwards none runs.
  for (HANDLE h : core.network_notifications) CancelMibChangeNotify2(h);
  core.network_notifications.clear();
  core.network_watch.reset();
}

void power_broadcast(AppCore& core, WPARAM event) {
  // PBT_APMRESUMEAUTOMATIC: "the system is resuming from sleep or
  // hibernation", sent on every wake, with or without the user (Power
  // Management Events); PBT_APMRESUMESUSPEND follows only for a user's.
  if (event == PBT_APMRESUMEAUTOMATIC) core.connectivity_changed(ConnectivityChange::resumed);
}

}  // namespace shell
