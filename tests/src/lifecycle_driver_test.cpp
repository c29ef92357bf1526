// A start whose first wait cannot begin is reported, never left hanging on
// the splash page: the application it would run in has ended.

#include "src/lifecycle_driver.h"

#include <gtest/gtest.h>

#include "src/main_window.h"

namespace telva {
namespace {

TEST(LifecycleDriver, FailedStartIsReported) {
  shell::App ended{nullptr};
  auto service = shell::Url::parse("https://music.telva.test/");
  ASSERT_TRUE(service);

  auto driver = std::make_shared<LifecycleDriver>(ended, "music.telva.test", *service);
  shell::WebViewDesc view;
  LifecycleDriver::attach(driver, view);
  const shell::Result<> started = driver->start(shell::Window{nullptr, main_window_label});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "cannot start the wait for the service");

  // The setup hook passes its failure on, for the one-line report.
  const shell::Result<> created = create_main_window(
      ended, SetupValues{"music.telva.test", "music.telva.test", "music.telva.test", *service});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind, shell::ErrorKind::ended);
}

}  // namespace
}  // namespace telva
