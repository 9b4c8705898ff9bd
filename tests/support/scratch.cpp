/*
 * Gives a test a temporary directory to work in and fills game directories with links to the built
 * programs. The working directory is state of the whole process: a ScratchDirectory changes it
 * while it lives and puts the old one back at its end, so nested ones must end in reverse order.
 */
#include "tests/support/scratch.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

ScratchDirectory::ScratchDirectory() : previous_(std::filesystem::current_path()) {
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorrindale-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Leaves the directory before deleting it; the error codes keep the destructor from throwing.
    std::filesystem::current_path(previous_, ignored);
    // A test may have taken its own rights to the directory away, which would block the removal.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path programDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::filesystem::path programPath(const std::string& name) { return programDirectory() / name; }

std::filesystem::path makeGameDirectory(const std::filesystem::path& directory,
                                        std::initializer_list<const char*> programs,
                                        const std::string& machineConf) {
    std::filesystem::create_directories(directory);
    // create_symlink throws when the name already exists.
    for (const char* program : programs)
        std::filesystem::create_symlink(programPath(program), directory / program);
    if (!machineConf.empty()) writeFile(directory / "machine.conf", machineConf);
    return directory;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace testsupport
