/*
 * Runs DOSBox as a child process inside a directory prepared for it, with a home, a C: drive and a
 * configuration. The constructor writes these files and builds the argument list, and start()
 * forks and executes it with output sent to a log. While pid_ is positive the destructor ends the
 * whole process group; wait() collects the child instead and clears pid_.
 */
#include "tests/support/dosbox.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/scratch.hpp"

namespace testsupport {

bool dosboxInstalled() { return std::filesystem::exists("/usr/bin/dosbox"); }

Dosbox::Dosbox(const std::filesystem::path& directory, const std::vector<std::string>& commands,
               const std::string& extraConf)
    : directory_(directory) {
    std::filesystem::create_directories(directory / "home");
    std::filesystem::create_directories(directory / "c");
    testsupport::writeFile(directory / "dosbox.conf",
                           "[ipx]\nipx=true\n[midi]\nmpu401=none\nmididevice=none\n" + extraConf);
    // timeout is the program executed, so the limit of 240 seconds holds even when no destructor
    // runs. The mount path is used after the child has changed directory, so `directory` has to be
    // absolute.
    std::vector<std::string> arguments{
        "timeout", std::to_string(kLifetimeSeconds),        "dosbox", "-conf", "dosbox.conf",
        "-c",      "mount c " + (directory / "c").string(), "-c",     "c:"};
    for (const std::string& command : commands) {
        arguments.push_back("-c");
        arguments.push_back(command);
    }
    start(arguments);
}

Dosbox::~Dosbox() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string Dosbox::wait() {
    ::waitpid(pid_, nullptr, 0);
    // Keeps the destructor from signalling a process group number that the kernel may have reused.
    pid_ = -1;
    return testsupport::readFile(directory_ / "dosbox.log");
}

void Dosbox::start(const std::vector<std::string>& arguments) {
    const std::string home = "HOME=" + (directory_ / "home").string();
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setsid();
    std::filesystem::current_path(directory_);
    const int log = ::open("dosbox.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::putenv(const_cast<char*>(home.c_str()));
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace testsupport
