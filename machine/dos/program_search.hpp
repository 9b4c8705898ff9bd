// Finding the host executable of a DOS program name. Internal.
#pragma once

#include <optional>
#include <string>

namespace pc::programs {

struct SearchResult {
    std::optional<std::string> hostPath;
    int error = 0;  // 2 (file not found) or 3 (path not found) when hostPath is empty
};

// DOS rules: a name without an extension is tried as NAME.COM, then NAME.EXE; NAME.EXE also
// finds a host executable NAME. A name with a directory part is looked for there only;
// otherwise in the current directory and then, when `alongPath`, along PATH.
SearchResult findProgram(const char* dosName, bool alongPath);

}  // namespace pc::programs
