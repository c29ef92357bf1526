/*
 * Reports network changes and wake-ups from sleep to the core, through GNetworkMonitor and a D-Bus
 * signal. watch_connectivity queues start_watching as a low-priority idle callback, which connects
 * the monitor and requests the system bus asynchronously; on_system_bus then subscribes to the
 * sleep signal. The callbacks get a raw AppCore pointer and the handles live in that core, so
 * unwatch_connectivity has to run before it is destroyed.
 */
#include "shell/gtk/connectivity.h"

#include <gio/gio.h>

#include "shell/gtk/core.h"

namespace shell {

namespace {

void on_network_changed(GNetworkMonitor*, gboolean, gpointer data) {
  static_cast<AppCore*>(data)->connectivity_changed(ConnectivityChange::network_changed);
}

// org.freedesktop.login1.Manager's PrepareForSleep(b start): false once the
// machine has woken (logind's D-Bus interface, "PrepareForSleep()").
void on_prepare_for_sleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean start = TRUE;
  g_variant_get(parameters, "(b)", &start);
  // With start true the machine is about to sleep, so nothing is reported.
  if (!start) static_cast<AppCore*>(data)->connectivity_changed(ConnectivityChange::resumed);
}

void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // Cancelled: the core is gone. No system bus: no word of sleep, and the
  // pauses run their time.
  if (!bus) {
    g_clear_error(&error);
    return;
  }
  auto* core = static_cast<AppCore*>(data);
  core->system_bus = GRef<GDBusConnection>(bus);
  // Only from the name's owner: the bus delivers what matches the sender.
  core->sleep_subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
      "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, core,
      nullptr);
}

gboolean start_watching(gpointer data) {
  auto* core = static_cast<AppCore*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is cleared lest unwatch_connectivity
  // remove it again.
  core->connectivity_idle = 0;
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // The default monitor is borrowed, hence the extra reference for GRef to take over.
  core->network_monitor = GRef<GNetworkMonitor>(G_NETWORK_MONITOR(g_object_ref(monitor)));
  core->network_handler =
      g_signal_connect(monitor, "network-changed", G_CALLBACK(on_network_changed), core);
  core->bus_cancel = GRef<GCancellable>(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SYSTEM, core->bus_cancel.get(), on_system_bus, core);
  return G_SOURCE_REMOVE;
}

}  // namespace

void watch_connectivity(AppCore& core) {
  // The idle id covers the wait and the monitor the time after it, so a repeated call adds no
  // second set of handlers.
  if (core.connectivity_idle || core.network_monitor) return;
  core.connectivity_idle = g_idle_add_full(G_PRIORITY_LOW, start_watching, &core, nullptr);
}

void unwatch_connectivity(AppCore& core) {
  if (core.connectivity_idle) g_source_remove(std::exchange(core.connectivity_idle, 0));
  if (core.network_monitor && core.network_handler)
    g_signal_handler_disconnect(core.network_monitor.get(), std::exchange(core.network_handler, 0));
  core.network_monitor = {};
  // A bus request still pending now finishes with an error, and on_system_bus returns before
  // touching the core.
  if (core.bus_cancel) g_cancellable_cancel(core.bus_cancel.get());
  core.bus_cancel = {};
  // The system bus connection is shared and may outlive this reference, so dropping it alone would
  // not end the subscription.
  if (core.system_bus && core.sleep_subscription)
    g_dbus_connection_signal_unsubscribe(core.system_bus.get(),
                                         std::exchange(core.sleep_subscription, 0));
  core.system_bus = {};
}

}  // namespace shell
