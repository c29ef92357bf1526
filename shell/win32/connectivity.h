#pragma once
// What the system says that may change whether a server can be reached: the
// network's interfaces and addresses, and a wake from sleep, passed to the
// core's connectivity_changed on the main thread.

#include <windows.h>

namespace shell {

struct AppCore;

// Once the loop is ready. The system's callbacks come on threads of its own.
void watch_connectivity(AppCore& core);
// Before the core goes: once it returns, nothing of the core is called.
void unwatch_connectivity(AppCore& core);
// A top-level window's WM_POWERBROADCAST.
void power_broadcast(AppCore& core, WPARAM event);
// The system reported a change of the network: any thread. Bursts (an
// interface and each of its addresses) reach the core once.
void network_changed(AppCore& core);

}  // namespace shell
