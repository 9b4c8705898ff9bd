/*
 * Turns the ipx section of the machine configuration into a Settings value, or into one error text
 * giving the key, the value found and what was expected. The boot-time check looks at a single
 * key, while the full read stops at the first bad one. Both use the same parser for truth values,
 * so they accept the same words.
 */
#include "machine/ipx/ipx_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "machine/net/port.hpp"

namespace pc::ipx {
namespace {

constexpr const char* kSection = "ipx";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Case does not matter, so Yes and YES are both true; other words, and the empty string, give
// nothing and leave the decision to the caller.
std::optional<bool> parseTruth(const std::string& value) {
    const std::string word = lowered(value);
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    return std::nullopt;
}

// "lan", "tunnel", or "tunnel HOST:PORT" (the server given on the backend line).
bool parseBackend(const std::string& value, Settings& settings) {
    // With two blanks, as in "tunnel  host:5000", the first blank is at 6 and the server starts at
    // 8. A bare "tunnel" has no blank, so substr takes the whole value and the server stays as it
    // was.
    const auto space = value.find_first_of(" \t");
    const std::string kind = lowered(value.substr(0, space));
    if (kind == "lan" && space == std::string::npos) {
        settings.backend = BackendKind::kLan;
        return true;
    }
    if (kind != "tunnel") return false;
    settings.backend = BackendKind::kTunnel;
    if (space != std::string::npos) {
        const auto start = value.find_first_not_of(" \t", space);
        if (start != std::string::npos) settings.server = value.substr(start);
    }
    return true;
}

}  // namespace

bool ipxEnabled(const conf::MachineConf& conf) {
    // An unreadable value counts as enabled, so the handlers are installed and readSettings can
    // report it at the first use of IPX.
    return parseTruth(conf.get(kSection, "enabled", "true")).value_or(true);
}

std::optional<Settings> readSettings(const conf::MachineConf& conf, std::string& error) {
    Settings settings;
    const auto fail = [&error](const std::string& key, const std::string& value, const char* expected) {
        error = "machine.conf [ipx] " + key + " = " + conf::shown(value) + ": expected " + expected;
        return std::nullopt;
    };
    const std::string enabled = conf.get(kSection, "enabled", "true");
    if (!parseTruth(enabled)) return fail("enabled", enabled, "true or false");
    settings.enabled = *parseTruth(enabled);
    const std::string backend = conf.get(kSection, "backend", "lan");
    if (!parseBackend(backend, settings)) return fail("backend", backend, "lan, or tunnel HOST:PORT");
    settings.interfaceAddress = conf.get(kSection, "interface", settings.interfaceAddress);
    settings.group = conf.get(kSection, "group", settings.group);
    const std::string port = conf.get(kSection, "port", std::to_string(Settings::kDefaultPort));
    const auto portNumber = net::parsePort(port);
    if (!portNumber) return fail("port", port, "a UDP port from 1 to 65535");
    settings.port = *portNumber;
    // The server from the backend line is the fallback here, so a server key wins over it; the
    // backend must be parsed first.
    settings.server = conf.get(kSection, "server", settings.server);
    settings.capture = conf.get(kSection, "capture", "");
    if (settings.backend == BackendKind::kTunnel && settings.server.empty())
        return fail("server", "", "HOST:PORT of the tunnel server");
    return settings;
}

}  // namespace pc::ipx
