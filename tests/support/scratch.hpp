// Test support: a scratch directory to run in, and the paths of the built programs.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace testsupport {

// Creates a fresh directory under the system's temporary folder, makes it the current
// directory, and removes it again when the object goes away.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

// The folder that holds the built programs (the test program's own folder).
std::filesystem::path programDirectory();
std::filesystem::path programPath(const std::string& name);

// A game directory as a user has it: `directory` (created when missing) with the built
// `programs` linked in beside the game's files, and a machine.conf when `machineConf` is not
// empty. Returns `directory`.
std::filesystem::path makeGameDirectory(const std::filesystem::path& directory,
                                        std::initializer_list<const char*> programs,
                                        const std::string& machineConf = "");

// The whole content of a host file ("" when it cannot be read). A read that fails midway,
// such as one of /proc/PID/... while that process ends, gives what was read, and never
// throws.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace testsupport
