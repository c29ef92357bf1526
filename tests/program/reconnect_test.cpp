#include "src/reconnect.h"

#include <gtest/gtest.h>

namespace telva {
namespace {

// A view whose window is already gone: navigation requests fail quietly.
class GoneView : public shell::WebView {
 public:
  shell::Window window() override { return shell::Window(nullptr, "main"); }
};

TEST(Reconnect, OnlyNetworkFailuresOfServicePagesAreTakenOver) {
  using K = shell::LoadFailureKind;
  struct Case {
    K kind;
    const char* url;
    bool want;
  };
  // Every case finds a wait under way, so none starts another.
  const Case cases[] = {
      {K::network, "https://music.telva.test/pages/second.html", true},
      {K::network, "https://music.telva.test:8443/", true},
      {K::tls, "https://music.telva.test/", false},
      {K::other, "https://music.telva.test/", false},
      {K::network, "https://other.telva.test/", false},
      {K::network, "https://sub.music.telva.test/", false},
      {K::network, "not a url", false},
  };
  for (const Case& c : cases) {
    GoneView view;
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(reconnect_on_failure(view, shell::LoadFailure{c.kind, c.url}, "music.telva.test",
                                   waiting),
              c.want)
        << c.url;
    EXPECT_TRUE(*waiting) << c.url;
  }
}

}  // namespace
}  // namespace telva
