// Test support: Debian's DOSBox as a headless peer of our IPX network.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

bool dosboxInstalled();

// DOSBox without a display or sound, running `commands` at its prompt with drive C: at
// `directory`/c, in a process group of its own that is ended as a whole when the test is
// done with it. Its life is bounded (kLifetime) even if the test dies; the bound only ends
// a hang, since DOSBox starts slowly on a busy host and a server must outlive the test's
// work. Its output goes to `directory`/dosbox.log.
class Dosbox {
public:
    // `extraConf`: more dosbox.conf sections (a [serial] line, say).
    Dosbox(const std::filesystem::path& directory, const std::vector<std::string>& commands,
           const std::string& extraConf = "");
    static constexpr int kLifetimeSeconds = 240;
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
