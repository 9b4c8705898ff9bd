// The main of every test program: the tests run as one DOS program on a booted machine.
// Each test runs in its own process (gtest_discover_tests), so each gets a fresh session.
#include <gtest/gtest.h>

#include "machine/pc.hpp"
#include "machine/testing.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-execute the test program, so the dying child gets a session of its own
    // instead of a forked copy sharing the parent's megabyte.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test program's report is its standard output: screens stay in memory.
    pc::testing::useHeadlessScreen();
    return pc::run(argc, argv, [](int, char**) { return RUN_ALL_TESTS(); });
}
