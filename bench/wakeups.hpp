// Wake-ups counted by the kernel: every time a thread sleeps (in poll, a futex or a socket
// read) and is woken again is one voluntary context switch of that thread. The benchmarks
// divide the count over a run by its round trips, so that a figure says how many threads
// were woken per round trip, not only how long it took.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch.hpp"

namespace benchfigures {

// Voluntary context switches of every thread of process `pid` so far (0 once it has ended).
inline long voluntarySwitchesOfProcess(pid_t pid) {
    long total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            long switches = 0;
            if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &switches) == 1) total += switches;
        }
    }
    return total;
}

// The parent of process `pid` (0 when it is gone).
inline pid_t parentOf(pid_t pid) {
    const std::string text = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto afterName = text.rfind(')');
    int parent = 0;
    if (afterName == std::string::npos || std::sscanf(text.c_str() + afterName + 2, "%*c %d", &parent) != 1)
        return 0;
    return parent;
}

// `root` and its children (a driver and the game it started), `root` first.
inline std::vector<pid_t> familyOf(pid_t root) {
    std::vector<pid_t> family{root};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != root && parentOf(pid) == root) family.push_back(pid);
    }
    return family;
}

// The same for `root` and its children.
inline long voluntarySwitchesOfFamily(pid_t root) {
    long total = 0;
    for (const pid_t pid : familyOf(root)) total += voluntarySwitchesOfProcess(pid);
    return total;
}

}  // namespace benchfigures
