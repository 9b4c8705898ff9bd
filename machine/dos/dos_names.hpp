// DOS path names on the host's file system: separators, drive prefixes and the
// case-insensitive lookup of every component. Internal to the machine layer.
#pragma once

#include <optional>
#include <string>

namespace pc::dosnames {

struct Resolution {
    std::string hostPath;          // where the name lives (or would live) on the host
    bool exists = false;           // the last component was found
    bool directoryExists = false;  // every directory component before it was found
};

// Maps a DOS path ("C:\GAME\CONFIG.INI", "readme.txt", "sub/File") to a host path: the
// drive prefix is dropped, '\' and '/' both separate, and each component is matched
// case-insensitively in its directory (an exact match wins). A component that is not
// found keeps its name as written, so a new file gets the case its creator gave it.
Resolution resolve(const char* dosPath);

// The host path of an existing entry, or nothing.
std::optional<std::string> resolveExisting(const char* dosPath);

// The DOS error for a name that did not resolve: 3 (path not found) when a directory
// component is missing, else 2 (file not found).
int missingError(const Resolution& resolution);

}  // namespace pc::dosnames
