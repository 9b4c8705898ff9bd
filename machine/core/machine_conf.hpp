// machine.conf: the machine's own settings (which network and serial backends the
// emulated devices use), read from the current directory. Missing file, section or key:
// the built-in default, so a game directory needs no file at all.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pc::conf {

// The parsed content of one machine.conf: `[section]` headers and `key = value` lines;
// '#' or ';' starts a comment line. Section and key names are case-insensitive.
class MachineConf {
public:
    static MachineConf parse(std::string_view text);

    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    std::string get(std::string_view section, std::string_view key, std::string_view fallback) const;

private:
    std::map<std::string, std::string> values_;  // "section.key" -> value
};

// The machine.conf of the current directory, read once on first use and then cached. Only a
// regular file of at most kMaxFileSize bytes of text is read; anything else (a pipe, a
// device, a huge or UTF-16 file) is said on standard error and the built-in settings apply.
const MachineConf& current();

inline constexpr std::size_t kMaxFileSize = 64 * 1024;

// A value as a message may show it: at most kMaxShownValue characters (then "..."), with
// control characters as '?', so that a bad value cannot flood or garble the terminal.
inline constexpr std::size_t kMaxShownValue = 60;
std::string shown(std::string_view value);

// Forgets the cached file, so the next use reads it again (for tests that write one).
void reload();

}  // namespace pc::conf
