/*
 * Checks that DebugSwitch accepts only the exact argument "-debug" right after the program name,
 * and that RawArguments copies the first argc entries of argv unchanged.
 */
#include "presenter/command_line.hpp"

#include <gtest/gtest.h>

namespace kelmir {
namespace {

TEST(DebugSwitch, OnlyExactlyDashDebugAsTheFirstArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool debug;
  };
  for (const Case& c : {
           Case{{}, false},
           Case{{"kelmir"}, false},
           Case{{"kelmir", "-DEBUG"}, false},
           Case{{"kelmir", "/debug"}, false},
           Case{{"kelmir", "--debug"}, false},
           Case{{"kelmir", "-debug "}, false},
           Case{{"kelmir", "x", "-debug"}, false},
           // Read before the toolkit drops "-style fusion", which would move "-debug" up.
           Case{{"kelmir", "-style", "fusion", "-debug"}, false},
           Case{{"kelmir", "-debug"}, true},
           Case{{"kelmir", "-debug", "x", "y"}, true},
       }) {
    // Brackets each argument so that an empty list, an empty string or a trailing space shows in a
    // failure message.
    std::string shown;
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(DebugSwitch(c.arguments), c.debug) << shown;
  }
}

TEST(RawArguments, CopiesEveryArgumentInOrder) {
  const char* argv[] = {"/usr/bin/kelmir", "-debug", "", "x y", nullptr};
  EXPECT_EQ(RawArguments(4, argv), (std::vector<std::string>{"/usr/bin/kelmir", "-debug", "", "x y"}));
  // A count of zero yields an empty vector even though argv holds entries.
  EXPECT_TRUE(RawArguments(0, argv).empty());
}

}  // namespace
}  // namespace kelmir
