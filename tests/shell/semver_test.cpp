/*
 * Pins down which texts parse_semver takes as a version and which it refuses. One table pairs each
 * accepted text with the exact SemVer it must give; the other lists texts that must give an error
 * with a non-empty message. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "shell/context.h"

namespace {

TEST(ParseSemver, AcceptsValidForms) {
  struct Case {
    const char* text;
    shell::SemVer want;
  };
  // The want column holds the three numbers, then the text after the first "-", then the text
  // after "+", both without their sign. "1.2.3-rc-1+b-2" gives "rc-1" and "b-2": later hyphens
  // belong to the identifiers.
  const Case cases[] = {
      {"3.0.0", {3, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-alpha", {1, 2, 3, "alpha", ""}},
      {"1.2.3-alpha.1", {1, 2, 3, "alpha.1", ""}},
      {"1.2.3-0.3.7", {1, 2, 3, "0.3.7", ""}},
      {"1.2.3-x.7.z.92", {1, 2, 3, "x.7.z.92", ""}},
      {"1.2.3-x-y-z.--", {1, 2, 3, "x-y-z.--", ""}},
      {"1.2.3-0a", {1, 2, 3, "0a", ""}},  // alphanumeric: leading zero allowed
      {"1.2.3+20130313144700", {1, 2, 3, "", "20130313144700"}},
      {"1.2.3+001", {1, 2, 3, "", "001"}},  // build identifiers may have leading zeros
      {"1.2.3-beta+exp.sha.5114f85", {1, 2, 3, "beta", "exp.sha.5114f85"}},
      {"1.2.3+build-1", {1, 2, 3, "", "build-1"}},
      {"1.2.3-rc-1+b-2", {1, 2, 3, "rc-1", "b-2"}},
      {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    shell::Result<shell::SemVer> got = shell::parse_semver(c.text);
    // This must stop the test on failure, because the next line dereferences the result.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseSemver, RejectsInvalidForms) {
  // 18446744073709551616 is 2^64, one more than the largest number accepted above, so overflow
  // must be refused and not wrap to 0.
  for (const char* text : {
           "",
           "3",
           "3.0",
           "3.0.",
           "3..0",
           ".3.0.0",
           "3.0.0.",
           "3.0.0.0",
           "03.0.0",
           "3.00.0",
           "3.0.00",
           "3.0.0-",
           "3.0.0+",
           "3.0.0-+b",
           "1.2.3-01",
           "1.2.3-a.01",
           "1.2.3-a..b",
           "1.2.3-a.",
           "1.2.3+a..b",
           "1.2.3+a+b",
           "1.2.3-a_b",
           "1.2.3-ü",
           "a.b.c",
           "1.2.c",
           " 3.0.0",
           "3.0.0 ",
           "3.0.0\n",
           "+3.0.0",
           "-3.0.0",
           "3.-0.0",
           "v3.0.0",
           "3,0,0",
           "18446744073709551616.0.0",
           "1.99999999999999999999.0",
           "1.0.99999999999999999999999",
       }) {
    shell::Result<shell::SemVer> got = shell::parse_semver(text);
    EXPECT_FALSE(got.ok()) << '"' << text << '"';
    // The expectation above does not end the loop, so error() is read only when there is one.
    if (!got.ok()) {
      EXPECT_FALSE(got.error().message.empty()) << text;
    }
  }
  // An embedded NUL is not a digit.
  EXPECT_FALSE(shell::parse_semver(std::string_view("3.0.0\0", 6)).ok());
}

}  // namespace
