#pragma once
// What the system says that may change whether a server can be reached:
// the network monitor's changes and logind's wake from sleep, passed to the
// core's connectivity_changed on the main thread.

namespace shell {

struct AppCore;

// Once the loop runs, and in its idle time: the monitor's first use asks
// the system bus and reads the routing table.
void watch_connectivity(AppCore& core);
// Before the core goes: nothing of it is called afterwards.
void unwatch_connectivity(AppCore& core);

}  // namespace shell
