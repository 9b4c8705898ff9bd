#include "machine/core/machine_conf.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace pc::conf {
namespace {

constexpr const char* kFileName = "machine.conf";

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string keyOf(std::string_view section, std::string_view key) {
    return lowered(section) + "." + lowered(key);
}

std::mutex cacheMutex;
std::optional<MachineConf> cachedConf;

}  // namespace

MachineConf MachineConf::parse(std::string_view text) {
    MachineConf conf;
    std::string section;
    std::istringstream lines{std::string(text)};
    for (std::string raw; std::getline(lines, raw);) {
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || section.empty()) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (!key.empty()) conf.values_[keyOf(section, key)] = std::string(trimmed(line.substr(equals + 1)));
    }
    return conf;
}

std::optional<std::string> MachineConf::find(std::string_view section, std::string_view key) const {
    const auto found = values_.find(keyOf(section, key));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::string MachineConf::get(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
    return find(section, key).value_or(std::string(fallback));
}

const MachineConf& current() {
    std::lock_guard lock(cacheMutex);
    if (!cachedConf) {
        std::ifstream file(kFileName, std::ios::binary);
        std::ostringstream content;
        if (file) content << file.rdbuf();
        cachedConf = MachineConf::parse(content.str());
    }
    return *cachedConf;
}

void reload() {
    std::lock_guard lock(cacheMutex);
    cachedConf.reset();
}

}  // namespace pc::conf
