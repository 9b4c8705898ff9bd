// The IPX service as programs find it: INT 2Fh detection and the far entry point beside
// INT 7Ah, on the lan backend over loopback.
#include <gtest/gtest.h>

#include "tests/machine/ipx/ipx_support.hpp"

namespace {

using IpxDetection = testsupport::LanStationTest;

TEST_F(IpxDetection, AnswersInstalledWithAFarEntryThatReachesTheSameFunctions) {
    // Given IPX enabled by default
    pc::Registers detect;
    detect.ax = 0x7A00;

    // When a program asks INT 2Fh
    pc::int86(0x2F, detect);

    // Then AL = FFh and ES:DI is an entry point that serves IPX functions too
    ASSERT_EQ(detect.al(), 0xFF);
    pc::Registers size;
    size.bx = 0x1A;
    pc::chain(pc::MK_FP(detect.es, detect.di), size);
    EXPECT_EQ(size.ax, 1424);
    EXPECT_EQ(size.cx, 0);
}

}  // namespace
