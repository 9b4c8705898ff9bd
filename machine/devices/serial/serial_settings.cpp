/*
 * Turns the text of the machine's configuration into typed settings for a COM port and for the
 * modem. The small parsers at the top return an empty optional or false for text they refuse, and
 * the two readers turn that into a message in `problems` while the default stays in place, so a
 * bad value never stops the reading. A key that is absent leaves its default silently. A port's
 * line and the modem's addresses share one address parser, which decides whether a host may be
 * left out.
 */
#include "machine/devices/serial/serial_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "machine/net/port.hpp"

namespace pc::serial {
namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, so each character passes through unsigned
    // char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // A non-blank character exists by now, so the second search cannot fail: "  a b " gives first
    // 2 and last 4, hence three characters, "a b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<unsigned long> parseNumber(const std::string& text, unsigned long lowest,
                                         unsigned long highest) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    // strtoul itself skips leading blanks and accepts a sign, even wrapping "-1" to a huge value;
    // demanding a digit first rules those out. The end check refuses trailing text such as "5x".
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0')
        return std::nullopt;
    if (number < lowest || number > highest) return std::nullopt;
    return number;
}

// "HOST:PORT" into the line; a bare PORT only where `hostOptional`.
bool parseAddress(const std::string& text, bool hostOptional, LineSettings& line) {
    // The last colon separates the port, so a host may contain colons: "::1:5000" splits into
    // "::1" and 5000.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        if (!hostOptional) return false;
        // With a bare port, line.host keeps what the caller had in it, the loopback default for a
        // fresh LineSettings.
        const auto port = net::parsePort(text);
        if (port) line.port = *port;
        return port.has_value();
    }
    const auto port = net::parsePort(text.substr(colon + 1));
    // An empty host as in ":5000" is refused even where the host is optional. Both checks come
    // before the assignments, so a refused address leaves `line` untouched.
    if (!port || colon == 0) return false;
    line.host = text.substr(0, colon);
    line.port = *port;
    return true;
}

std::optional<ChipKind> parseChip(const std::string& value) {
    const std::string word = lowered(value);
    if (word == "16550a") return ChipKind::k16550A;
    if (word == "16550") return ChipKind::k16550;
    if (word == "8250") return ChipKind::k8250;
    return std::nullopt;
}

std::optional<bool> parseSwitch(const std::string& value) {
    const std::string word = lowered(value);
    if (word == "on" || word == "true" || word == "yes" || word == "1") return true;
    if (word == "off" || word == "false" || word == "no" || word == "0") return false;
    return std::nullopt;
}

}  // namespace

std::optional<LineSettings> parseLine(const std::string& value) {
    std::istringstream words(value);
    std::string kind, argument, option, extra;
    // Words that run out leave their strings empty, which the tests below rely on; `extra` exists
    // only to notice a fourth word.
    words >> kind >> argument >> option >> extra;
    kind = lowered(kind);
    LineSettings line;
    const bool noArgument = argument.empty();
    if (kind == "none" && noArgument) return line;
    if (kind == "pty" && noArgument) {
        line.kind = LineKind::kPty;
        return line;
    }
    if (kind == "modem" && noArgument) {
        line.kind = LineKind::kModem;
        return line;
    }
    // A path containing blanks splits into several words and is refused here.
    if (kind == "device" && !noArgument && option.empty()) {
        line.kind = LineKind::kDevice;
        line.path = argument;
        return line;
    }
    if ((kind != "listen" && kind != "connect") || noArgument || !extra.empty()) return std::nullopt;
    if (!option.empty() && lowered(option) != "dosbox") return std::nullopt;
    line.kind = kind == "listen" ? LineKind::kListen : LineKind::kConnect;
    line.dosbox = !option.empty();
    // line.kind must be set before this call, since it decides whether a bare port is enough.
    if (!parseAddress(argument, line.kind == LineKind::kListen, line)) return std::nullopt;
    return line;
}

PortSettings readPortSettings(const conf::MachineConf& conf, int number, std::vector<std::string>& problems) {
    const std::string section = "com" + std::to_string(number);
    PortSettings settings;
    // `number` must be 1 to 4, as it indexes the table unchecked. COM2 takes entry 1, IRQ 3,
    // replacing the struct's general default of 4.
    settings.irq = kDefaultIrqs[number - 1];
    const auto complain = [&](const char* key, const std::string& value, const std::string& expected) {
        problems.push_back("machine.conf: [" + section + "] " + key + " = " + conf::shown(value) +
                           ": expected " + expected);
    };
    if (const auto value = conf.find(section, "uart")) {
        if (const auto chip = parseChip(*value))
            settings.chip = *chip;
        else
            complain("uart", *value, "16550A, 16550 or 8250; the port keeps a 16550A");
    }
    if (const auto value = conf.find(section, "irq")) {
        // Trimmed first because parseNumber refuses a leading blank.
        if (const auto irq = parseNumber(trimmed(*value), 1, 7))
            settings.irq = static_cast<int>(*irq);
        else
            complain("irq", *value, "an IRQ from 1 to 7; the port keeps IRQ " + std::to_string(settings.irq));
    }
    if (const auto value = conf.find(section, "pace")) {
        if (const auto paced = parseSwitch(*value))
            settings.paced = *paced;
        else
            complain("pace", *value, "on or off; the line stays paced");
    }
    // Any text is accepted; a blank value trims to empty, which means no capture.
    if (const auto value = conf.find(section, "capture")) settings.capture = trimmed(*value);
    if (const auto value = conf.find(section, "counters")) {
        if (const auto counters = parseSwitch(*value))
            settings.counters = *counters;
        else
            complain("counters", *value, "on or off; no counters are printed");
    }
    if (const auto value = conf.find(section, "line")) {
        if (const auto line = parseLine(*value))
            settings.line = *line;
        else
            complain("line", *value,
                     "none, listen PORT, connect HOST:PORT, pty, device PATH or modem; the port has no line");
    }
    return settings;
}

ModemSettings readModemSettings(const conf::MachineConf& conf, std::vector<std::string>& problems) {
    ModemSettings settings;
    if (const auto value = conf.find("modem", "listen")) {
        LineSettings listener;
        // Both "none" and a refused address leave listenPort empty, but only the latter is
        // reported.
        if (lowered(*value) != "none" && parseAddress(*value, true, listener)) {
            settings.listenPort = listener.port;
            settings.listenAddress = listener.host;
        } else if (lowered(*value) != "none") {
            problems.push_back("machine.conf: [modem] listen = " + conf::shown(*value) +
                               ": expected [ADDRESS:]PORT or none; the modem takes no calls");
        }
    }
    std::istringstream entries(conf.get("modem", "phonebook", ""));
    for (std::string entry; std::getline(entries, entry, ',');) {
        entry = trimmed(entry);
        // Skips the blanks left by a trailing or doubled comma without a message.
        if (entry.empty()) continue;
        const auto equals = entry.find('=');
        LineSettings target;
        // Without an equals sign the number stays empty, and the test below then stops before it
        // uses `equals` as a position.
        const std::string number = equals == std::string::npos ? "" : trimmed(entry.substr(0, equals));
        if (number.empty() || !parseAddress(trimmed(entry.substr(equals + 1)), false, target)) {
            problems.push_back("machine.conf: [modem] phonebook entry " + conf::shown(entry) +
                               ": expected NUMBER=HOST:PORT");
            continue;
        }
        // A number listed twice keeps its last valid target.
        settings.phonebook[number] = target.host + ":" + std::to_string(target.port);
    }
    return settings;
}

}  // namespace pc::serial
