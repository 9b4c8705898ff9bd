/*
 * Turns the settings file into a map from lowercased "section.key" names to values, and keeps one
 * parsed copy for the process. The first current() reads the file through readFile(), parses the
 * text and caches the result under a mutex; later calls return the same object until reload()
 * drops it. Text that cannot be used comes back empty and parses to an empty map, so callers of
 * get() receive their own fallback. A reference from current() ends with reload() and must not be
 * used after it.
 */
#include "machine/core/machine_conf.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "machine/core/fault.hpp"
#include "machine/core/unique_fd.hpp"

namespace pc::conf {
namespace {

constexpr const char* kFileName = "machine.conf";

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 0x7F can be.
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Returns a view into the caller's text, which must outlive it; text of nothing but spaces gives
// an empty view.
std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Both parse() and find() build their keys here, which is what makes names case-insensitive: "Net"
// and "PORT" give "net.port".
std::string keyOf(std::string_view section, std::string_view key) {
    return lowered(section) + "." + lowered(key);
}

// Reads until the end or past kMaxFileSize: more than that says the file is too large. The
// text grows piece by piece, as a usual file is a few hundred bytes.
std::optional<std::string> readBounded(int descriptor) {
    std::string content;
    char piece[4096];
    // A file of exactly 65536 bytes is read whole and accepted; a larger one ends the loop with at
    // most 65536 + 4096 bytes held.
    while (content.size() <= kMaxFileSize) {
        const ssize_t got = ::read(descriptor, piece, sizeof piece);
        // A signal may interrupt the read; trying again keeps it from costing the user their
        // settings.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        content.append(piece, static_cast<std::size_t>(got));
    }
    return content;
}

// The text of machine.conf, or nothing to parse. A missing file is the normal case; every
// other reason to ignore the file is said, so that a user knows their settings are unused.
std::string readFile() {
    // Non-blocking, so that a FIFO in the file's place cannot hold the open.
    const UniqueFd file(::open(kFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.valid()) {
        if (errno != ENOENT)
            fault::warn("cannot open %s (%s); using the built-in settings", kFileName, std::strerror(errno));
        return {};
    }
    struct stat status {};
    // Checks the descriptor already open, not the name, so the file examined is the file read.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        fault::warn("%s is not a regular file; using the built-in settings", kFileName);
        return {};
    }
    const auto content = readBounded(file.get());
    if (!content) {
        fault::warn("cannot read %s (%s); using the built-in settings", kFileName, std::strerror(errno));
        return {};
    }
    if (content->size() > kMaxFileSize) {
        fault::warn("%s is larger than %zu bytes; using the built-in settings", kFileName, kMaxFileSize);
        return {};
    }
    // ASCII text saved as UTF-16 has a zero byte in every character, so this test catches it.
    if (content->find('\0') != std::string::npos) {
        fault::warn(
            "%s is not plain text (UTF-16 or binary?); save it as plain text. Using the built-in settings",
            kFileName);
        return {};
    }
    constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";  // written by some editors
    if (content->starts_with(kUtf8Mark)) return content->substr(kUtf8Mark.size());
    return *content;
}

std::mutex g_cacheMutex;
std::optional<MachineConf> g_cachedConf;

}  // namespace

MachineConf MachineConf::parse(std::string_view text) {
    MachineConf conf;
    std::string section;
    std::istringstream lines{std::string(text)};
    for (std::string raw; std::getline(lines, raw);) {
        const std::string_view line = trimmed(raw);
        // Trimming also removes the '\r' of a CRLF line end, which getline leaves in place.
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        // A lone "[" fails the second test, so the line has at least two characters here and
        // size() - 2 cannot wrap.
        if (line.front() == '[' && line.back() == ']') {
            section = std::string(trimmed(line.substr(1, line.size() - 2)));
            continue;
        }
        const auto equals = line.find('=');
        // Settings before the first header, or under an empty "[]", are dropped.
        if (equals == std::string_view::npos || section.empty()) continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        // The first '=' splits the line, so "a = b=c" stores "b=c". A repeated key keeps its last
        // value.
        if (!key.empty()) conf.values_[keyOf(section, key)] = std::string(trimmed(line.substr(equals + 1)));
    }
    return conf;
}

// A key written with no value is found as an empty string, so get() returns that and not the
// fallback.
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
    std::lock_guard lock(g_cacheMutex);
    if (!g_cachedConf) {
        // An empty result is cached too, so a warning about the file is not repeated on each call.
        g_cachedConf = MachineConf::parse(readFile());
    }
    return *g_cachedConf;
}

std::string shown(std::string_view value) {
    std::string result(value.substr(0, kMaxShownValue));
    for (char& c : result)
        if (std::iscntrl(static_cast<unsigned char>(c))) c = '?';
    // Tests the original length: 61 characters show as 60 and "...".
    if (value.size() > kMaxShownValue) result += "...";
    return result;
}

void reload() {
    std::lock_guard lock(g_cacheMutex);
    g_cachedConf.reset();
}

}  // namespace pc::conf
