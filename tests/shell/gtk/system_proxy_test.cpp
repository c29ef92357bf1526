// The Linux backend's proxy look-up against GIO's real resolvers.

#include "shell/net.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// GIO picks its default resolver once a process, from the environment the
// first look-up finds; a test that needs another must run alone, as ctest
// runs each.
bool resolver_chosen = false;

// The system's resolver, as the web engine asks it: here through the usual
// proxy variables, which the process reads afresh for each look-up.
TEST(SystemProxyResolver, FollowsTheProxyVariables) {
  struct Case {
    const char* https_proxy;
    const char* no_proxy;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {nullptr, nullptr, {"direct://"}},
      {"http://10.87.0.9:3128", nullptr, {"http://10.87.0.9:3128"}},
      {"http://10.87.0.9:3128", "music.telva.test", {"direct://"}},
      {"socks5://10.87.0.9:1080", nullptr, {"socks5://10.87.0.9:1080"}},
      {nullptr, nullptr, {"direct://"}},
  };
  // A desktop's own settings would take precedence over the variables.
  if (resolver_chosen) GTEST_SKIP() << "needs a process of its own";
  resolver_chosen = true;
  ::setenv("GIO_USE_PROXY_RESOLVER", "libproxy", 1);
  ::setenv("PX_CONFIG_ORDER", "config_envvar", 1);
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "NO_PROXY"})
    ::unsetenv(name);
  shell::net::ProxyResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.https_proxy ? c.https_proxy : "(none)");
    c.https_proxy ? ::setenv("https_proxy", c.https_proxy, 1) : ::unsetenv("https_proxy");
    c.no_proxy ? ::setenv("no_proxy", c.no_proxy, 1) : ::unsetenv("no_proxy");
    const auto start = std::chrono::steady_clock::now();
    shell::net::ProxyAnswer answer = resolver.lookup("https://music.telva.test/", 4000ms);
    std::cout << "proxy look-up took "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count()
              << " ms\n";
    EXPECT_TRUE(answer.answered) << answer.error;
    EXPECT_EQ(answer.uris, c.want);
  }
  ::unsetenv("https_proxy");
  ::unsetenv("no_proxy");
}

// An auto-config evaluator on the session bus that takes every request and
// answers only when told: the desktop's resolver waits on it as on a slow
// or unreachable script.
class StalledPacRunner {
 public:
  explicit StalledPacRunner(const std::string& bus_address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
      ADD_FAILURE() << "no bus connection: " << error->message;
      g_clear_error(&error);
      return;
    }
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::sleep_for(5ms);
  }
  ~StalledPacRunner() {
    if (!connection_) return;
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    g_object_unref(connection_);
  }
  int calls() const { return calls_; }
  // Answers the requests held so far with `proxies`.
  void answer(std::vector<std::string> proxies) {
    answer_with_ = std::move(proxies);
    g_main_context_invoke(
        context_,
        [](gpointer self) {
          static_cast<StalledPacRunner*>(self)->release();
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  void run() {
    g_main_context_push_thread_default(context_);
    static const char xml[] =
        "<node><interface name='org.gtk.GLib.PACRunner'><method name='Lookup'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' "
        "direction='out'/>"
        "</method></interface></node>";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* runner = static_cast<StalledPacRunner*>(self);
          ++runner->calls_;
          runner->held_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, "/org/gtk/GLib/PACRunner", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", "org.gtk.GLib.PACRunner", 4u /* do not queue */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    ready_ = true;
    g_main_loop_run(loop_);
    for (GDBusMethodInvocation* held : held_)
      g_dbus_method_invocation_return_dbus_error(held, "org.gtk.GLib.Test", "gone");
    g_main_context_pop_thread_default(context_);
  }
  void release() {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const std::string& p : answer_with_) g_variant_builder_add(&list, "s", p.c_str());
    GVariant* value = g_variant_ref_sink(g_variant_new("(as)", &list));
    for (GDBusMethodInvocation* held : held_) g_dbus_method_invocation_return_value(held, value);
    g_variant_unref(value);
    held_.clear();
  }

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  std::thread thread_;
  std::atomic<bool> ready_ = false;
  std::atomic<int> calls_ = 0;
  std::vector<GDBusMethodInvocation*> held_;  // the runner thread's only
  std::vector<std::string> answer_with_;
};

// The desktop's settings ask for an auto-config script, and running it does
// not finish: the look-up gives up after its time-out, a second one waits on
// the same request instead of adding another, and the answer, once there,
// is the next call's.
TEST(SystemProxyResolver, StalledAutoConfigCostsAtMostTheTimeOut) {
  if (resolver_chosen) GTEST_SKIP() << "needs a process of its own";
  resolver_chosen = true;
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  const std::string address = g_test_dbus_get_bus_address(bus);
  const auto config =
      std::filesystem::temp_directory_path() / ("telva-proxy-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config / "glib-2.0" / "settings");
  std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
      << "[system/proxy]\nmode='auto'\nautoconfig-url='http://127.0.0.1:9/proxy.pac'\n";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  ::setenv("GIO_USE_PROXY_RESOLVER", "gnome", 1);
  {
    StalledPacRunner runner(address);
    shell::net::ProxyResolver resolver;
    const std::string url = "https://music.telva.test/";

    auto timed = [&](std::chrono::milliseconds timeout, double& seconds) {
      const auto start = std::chrono::steady_clock::now();
      shell::net::ProxyAnswer a = resolver.lookup(url, timeout);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return a;
    };
    double first = 0, second = 0;
    shell::net::ProxyAnswer a = timed(500ms, first);
    EXPECT_FALSE(a.answered);
    EXPECT_FALSE(a.error.empty());
    // Bounded by the time-out, not by the bus's own 25 s for a call.
    EXPECT_GE(first, 0.5);
    EXPECT_LT(first, 5.0);
    ASSERT_EQ(runner.calls(), 1) << "the look-up did not reach the auto-config evaluator";

    a = timed(300ms, second);
    EXPECT_FALSE(a.answered);
    EXPECT_LT(second, 5.0);
    EXPECT_EQ(runner.calls(), 1) << "a second request was made while the first was running";
    std::cout << "stalled look-ups gave up after " << first << " s and " << second << " s\n";

    runner.answer({"http://10.87.0.9:3128"});
    double third = 0;
    a = timed(4000ms, third);
    EXPECT_TRUE(a.answered) << a.error;
    EXPECT_EQ(a.uris, (std::vector<std::string>{"http://10.87.0.9:3128"}));
    EXPECT_EQ(runner.calls(), 1);
  }
  // The default resolver keeps its bus connection for the process's life, so
  // the bus is stopped without waiting for that connection to go (which
  // releasing `bus` would do), and its closing must not end the process.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
  g_test_dbus_stop(bus);
  std::filesystem::remove_all(config);
}

}  // namespace
