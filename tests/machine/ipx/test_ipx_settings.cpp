// machine.conf as the IPX service reads it: syntax, defaults, and refused values.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "machine/core/machine_conf.hpp"
#include "machine/ipx/ipx_settings.hpp"
#include "machine/net/udp.hpp"
#include "tests/support/scratch.hpp"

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
    EXPECT_EQ(conf.get("ipx", "PORT", ""), "5");
    EXPECT_EQ(conf.get("COM1", "port", ""), "9");
    EXPECT_EQ(conf.get("ipx", "missing", "fallback"), "fallback");
}

// Whatever lies in machine.conf's place, reading it ends at once: a file that cannot be
// used is said on standard error and the built-in settings apply.
TEST(MachineConfFile, OnlyABoundedRegularTextFileIsRead) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* said;
    };
    const std::string utf16("\xFF\xFE[\0i\0p\0x\0]\0\n\0", 14);
    const std::vector<Case> cases{
        {"a FIFO", [] { ::mkfifo("machine.conf", 0600); }, "is not a regular file"},
        {"an endless device", [] { std::filesystem::create_symlink("/dev/zero", "machine.conf"); },
         "is not a regular file"},
        {"a folder", [] { std::filesystem::create_directory("machine.conf"); }, "is not a regular file"},
        {"too large",
         [] { testsupport::writeFile("machine.conf", "[ipx]\nport = 5\n" + std::string(70000, '#')); },
         "is larger than 65536 bytes"},
        {"UTF-16", [&utf16] { testsupport::writeFile("machine.conf", utf16); }, "is not plain text"},
    };
    for (const Case& c : cases) {
        testsupport::ScratchDirectory scratch;
        c.make();
        pc::conf::reload();
        testing::internal::CaptureStderr();
        const std::string port = pc::conf::current().get("ipx", "port", "default");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(port, "default") << c.what;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    }

    // A file that an editor began with the UTF-8 mark is read as it stands
    testsupport::ScratchDirectory scratch;
    testsupport::writeFile("machine.conf", "\xEF\xBB\xBF[ipx]\nport = 5\n");
    pc::conf::reload();
    EXPECT_EQ(pc::conf::current().get("ipx", "port", "default"), "5");

    // A file of exactly the limit is read to its last line
    const std::string head = "[ipx]\n", tail = "\nport = 6\n";
    testsupport::writeFile(
        "machine.conf", head + std::string(pc::conf::kMaxFileSize - head.size() - tail.size(), '#') + tail);
    pc::conf::reload();
    EXPECT_EQ(pc::conf::current().get("ipx", "port", "default"), "6");
    pc::conf::reload();
}

TEST(IpxSettings, DefaultsNeedNoFileAndKeepTrafficOnLoopback) {
    std::string error;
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
    ASSERT_TRUE(inline_ && keyed) << error;
    EXPECT_EQ(inline_->backend, BackendKind::kTunnel);
    EXPECT_EQ(inline_->server, "127.0.0.1:19900");
    EXPECT_EQ(keyed->server, "localhost:5");
    const auto endpoint = pc::net::resolveEndpoint(keyed->server, 213);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address, 0x7F000001u);
    EXPECT_EQ(endpoint->port, 5);
    EXPECT_EQ(pc::net::resolveEndpoint("127.0.0.1", 213)->port, 213);
}

TEST(IpxSettings, UnusableValuesAreRefusedWithTheKeyNamed) {
    const std::pair<const char*, const char*> cases[] = {
        {"[ipx]\nenabled = maybe\n", "enabled"}, {"[ipx]\nbackend = modem\n", "backend"},
        {"[ipx]\nport = 70000\n", "port"},       {"[ipx]\nport = 12ab\n", "port"},
        {"[ipx]\nbackend = tunnel\n", "server"},
    };
    for (const auto& [text, key] : cases) {
        std::string error;
        EXPECT_FALSE(readSettings(MachineConf::parse(text), error)) << text;
        EXPECT_NE(error.find(key), std::string::npos) << error;
    }
    EXPECT_FALSE(pc::ipx::ipxEnabled(MachineConf::parse("[ipx]\nenabled = false\n")));

    // A long or garbled value is shown cut and with its control characters replaced
    std::string error;
    readSettings(MachineConf::parse("[ipx]\nport = 9\x1B[2J" + std::string(5000, '9') + "\n"), error);
    EXPECT_LT(error.size(), 160u) << error;
    EXPECT_NE(error.find("port = 9?[2J999"), std::string::npos) << error;
    EXPECT_NE(error.find("...: expected"), std::string::npos) << error;
}

}  // namespace
