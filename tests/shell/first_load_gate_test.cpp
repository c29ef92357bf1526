#include "shell/first_load_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace shell {
namespace {

// Requests and the first content's end in order; what is loaded at each step.
TEST(FirstLoadGate, HoldsTheNewestRequestUntilTheFirstContentEnds) {
  struct Step {
    const char* request;  // nullptr: the first content's load ends
    std::optional<std::string> loads;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing asked", {{nullptr, std::nullopt}, {"a", "a"}}},
      {"one request waits", {{"a", std::nullopt}, {nullptr, "a"}, {"b", "b"}}},
      {"the newest wins", {{"a", std::nullopt}, {"b", std::nullopt}, {nullptr, "b"}}},
      // Only the first content's end releases what waits; later ends give nothing twice.
      {"released once", {{"a", std::nullopt}, {nullptr, "a"}, {nullptr, std::nullopt}, {"c", "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstLoadGate gate;
    for (const Step& s : c.steps) {
      const auto got = s.request ? gate.request(s.request) : gate.open();
      EXPECT_EQ(got, s.loads) << (s.request ? s.request : "(first content ended)");
      EXPECT_EQ(gate.is_open(), !s.request || s.loads.has_value());
    }
  }
}

}  // namespace
}  // namespace shell
