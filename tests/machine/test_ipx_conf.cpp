// machine.conf as the IPX service reads it: syntax, defaults, and refused values.
#include <gtest/gtest.h>

#include "machine/core/machine_conf.hpp"
#include "machine/ipx/ipx_settings.hpp"
#include "machine/net/udp.hpp"

namespace {

using pc::conf::MachineConf;
using pc::ipx::BackendKind;
using pc::ipx::readSettings;

TEST(MachineConfFile, ReadsSectionsKeysAndCommentsCaseInsensitively) {
    // Given a file with comments, blank lines, spacing and mixed case
    const auto conf = MachineConf::parse(
        "# machine\n; settings\n[IPX]\n  Backend =  tunnel 127.0.0.1:19900  \n\nport=5\n[com1]\nport = "
        "9\nstray\n");

    // Then each key is found in its own section, trimmed
    EXPECT_EQ(conf.get("ipx", "backend", ""), "tunnel 127.0.0.1:19900");
    // The blank line before this key does not end the section, and the name matches in either
    // case.
    EXPECT_EQ(conf.get("ipx", "PORT", ""), "5");
    // The same key name in two sections keeps two values, and the line without an equals sign
    // after this one does not disturb it.
    EXPECT_EQ(conf.get("COM1", "port", ""), "9");
    EXPECT_EQ(conf.get("ipx", "missing", "fallback"), "fallback");
}

TEST(IpxSettings, DefaultsNeedNoFileAndKeepTrafficOnLoopback) {
    std::string error;
    // Empty text stands for a machine with no settings, so every value checked below is a default.
    const auto settings = readSettings(MachineConf::parse(""), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_TRUE(settings->enabled);
    EXPECT_EQ(settings->backend, BackendKind::kLan);
    EXPECT_EQ(settings->interfaceAddress, "127.0.0.1");
    EXPECT_EQ(settings->group, "239.255.73.120");
    EXPECT_EQ(settings->port, 21213);
}

TEST(IpxSettings, TunnelServerComesFromTheBackendLineOrTheServerKey) {
    std::string error;
    const auto inline_ = readSettings(MachineConf::parse("[ipx]\nbackend = tunnel 127.0.0.1:19900\n"), error);
    const auto keyed =
        readSettings(MachineConf::parse("[ipx]\nbackend = tunnel\nserver = localhost:5\n"), error);
    // Both results must hold a value before they are dereferenced below.
    ASSERT_TRUE(inline_ && keyed) << error;
    EXPECT_EQ(inline_->backend, BackendKind::kTunnel);
    EXPECT_EQ(inline_->server, "127.0.0.1:19900");
    EXPECT_EQ(keyed->server, "localhost:5");
    // The second argument is the port used when the text names none: "localhost:5" keeps 5, while
    // the bare address further down gets 213.
    const auto endpoint = pc::ipx::resolveEndpoint(keyed->server, 213);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address, 0x7F000001u);
    EXPECT_EQ(endpoint->port, 5);
    EXPECT_EQ(pc::ipx::resolveEndpoint("127.0.0.1", 213)->port, 213);
}

TEST(IpxSettings, UnusableValuesAreRefusedWithTheKeyNamed) {
    // Each text is paired with the key its error must name. 70000 is above the highest port,
    // 65535, and "12ab" shows that leading digits are not enough. A tunnel without a server is
    // reported under the missing key, not under backend.
    const std::pair<const char*, const char*> cases[] = {
        {"[ipx]\nenabled = maybe\n", "enabled"}, {"[ipx]\nbackend = modem\n", "backend"},
        {"[ipx]\nport = 70000\n", "port"},       {"[ipx]\nport = 12ab\n", "port"},
        {"[ipx]\nbackend = tunnel\n", "server"},
    };
    for (const auto& [text, key] : cases) {
        // A fresh string for each case keeps an earlier message from satisfying the search below.
        std::string error;
        EXPECT_FALSE(readSettings(MachineConf::parse(text), error)) << text;
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    // Unlike "maybe" above, "false" is an accepted value and switches the service off.
    EXPECT_FALSE(pc::ipx::ipxEnabled(MachineConf::parse("[ipx]\nenabled = false\n")));
}

}  // namespace
