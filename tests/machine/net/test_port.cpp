// The port parser: plain decimal ports only.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "machine/net/port.hpp"

namespace {

// Runs a table of texts through parsePort and compares each result with the expected port, or an
// empty optional where the text must be refused.
TEST(PortParser, TakesPlainDecimalPortsOnly) {
    struct Case {
        std::string_view text;
        // The two "0" rows differ only here: refused when false, port 0 when true.
        bool zeroMeansAny;
        std::optional<std::uint16_t> port;
    };
    // 65536 is one past the 16-bit range and must not wrap to 0; the twenty nines overflow even 64
    // bits.
    const Case cases[] = {
        {"213", false, 213},
        {"1", false, 1},
        {"65535", false, 65535},
        {"0", false, {}},
        {"0", true, 0},
        {"65536", false, {}},
        {"99999999999999999999", false, {}},
        {"", false, {}},
        {"-1", false, {}},
        {"+5", false, {}},
        {" 5", false, {}},
        {"5 ", false, {}},
        {"5x", false, {}},
        {"0x10", false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::net::parsePort(c.text, c.zeroMeansAny), c.port) << c.text;
}

}  // namespace
