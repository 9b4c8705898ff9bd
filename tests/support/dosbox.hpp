// Test support: Debian's DOSBox as a headless peer of our IPX network.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

bool dosboxInstalled();

// DOSBox without a display or sound, running `commands` at its prompt with drive C: at
// `directory`/c, in a process group of its own that is ended as a whole; `seconds` bounds
// it even if the test dies. Its output goes to `directory`/dosbox.log.
class Dosbox {
public:
    // `extraConf`: more dosbox.conf sections (a [serial] line, say).
    Dosbox(const std::filesystem::path& directory, const std::vector<std::string>& commands, int seconds,
           const std::string& extraConf = "");
    ~Dosbox();
    Dosbox(const Dosbox&) = delete;
    Dosbox& operator=(const Dosbox&) = delete;

    // Waits for DOSBox to end by itself and returns its log.
    std::string wait();

private:
    void start(const std::vector<std::string>& arguments);

    std::filesystem::path directory_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
