/*
 * Turns a DOS program name into the path of a host file that can be run. findProgram gets the
 * names to try from candidateNames, and findIn puts each behind a directory, has
 * dosnames::resolveExisting look up the host path and takes the first that is an executable
 * regular file. The order of the names decides within a directory, and the order of the
 * directories decides between them. No state is kept between calls.
 */
#include "machine/dos/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "machine/dos/dos_names.hpp"

namespace pc::programs {

namespace {

bool hasDirectoryPart(std::string_view name) { return name.find_first_of("/\\:") != std::string_view::npos; }

std::string_view lastComponent(std::string_view name) {
    const auto separator = name.find_last_of("/\\:");
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// The name must be longer than four characters, so that a bare ".EXE" is not cut down to an empty
// name.
bool endsWithExe(std::string_view name) {
    return name.size() > 4 && name[name.size() - 4] == '.' &&
           strncasecmp(name.data() + name.size() - 3, "EXE", 3) == 0;
}

// Directories usually carry execute permission too, so access() alone would accept them.
bool isExecutableFile(const std::string& hostPath) {
    struct stat status {};
    return ::stat(hostPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(hostPath.c_str(), X_OK) == 0;
}

// The names a DOS program name stands for, in the order DOS tries them.
std::vector<std::string> candidateNames(std::string_view name) {
    std::vector<std::string> names;
    // Only the last component counts: in "GAMES.OLD\PLAY" the dot belongs to the directory, and
    // PLAY still gets both extensions.
    const bool hasExtension = lastComponent(name).find('.') != std::string_view::npos;
    if (hasExtension) {
        names.emplace_back(name);
    } else {
        names.push_back(std::string(name) + ".COM");
        names.push_back(std::string(name) + ".EXE");
    }
    // The host's executables carry no extension: NAME.EXE is also NAME.
    for (std::size_t index = 0, count = names.size(); index < count; ++index) {
        // The count is taken before the loop because the list grows in it. "PLAY" ends as
        // PLAY.COM, PLAY.EXE, PLAY, while "PLAY.COM" stays alone.
        if (endsWithExe(names[index])) names.push_back(names[index].substr(0, names[index].size() - 4));
    }
    return names;
}

std::optional<std::string> findIn(const std::string& directory, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string dosPath = directory.empty() ? name : directory + "/" + name;
        if (auto hostPath = dosnames::resolveExisting(dosPath.c_str());
            hostPath && isExecutableFile(*hostPath)) {
            return hostPath;
        }
    }
    return std::nullopt;
}

}  // namespace

SearchResult findProgram(const char* dosName, bool alongPath) {
    const std::string_view name(dosName);
    if (name.empty()) return SearchResult{std::nullopt, 2};
    if (hasDirectoryPart(name)) {
        // Keeps the closing separator: "\BIN\PLAY" gives "\BIN\", and "C:PLAY" gives "C:".
        const std::string directory(name.substr(0, name.size() - lastComponent(name).size()));
        if (!directory.empty() && !dosnames::resolveExisting(directory.c_str()))
            return SearchResult{std::nullopt, 3};
        if (auto found = findIn("", candidateNames(name))) return SearchResult{found, 0};
        return SearchResult{std::nullopt, 2};
    }
    const std::vector<std::string> names = candidateNames(name);
    if (auto found = findIn("", names)) return SearchResult{found, 0};
    const char* path = alongPath ? std::getenv("PATH") : nullptr;
    for (std::string_view rest = path != nullptr ? path : ""; !rest.empty();) {
        const auto separator = rest.find_first_of(":;");
        const std::string directory(rest.substr(0, separator));
        rest = separator == std::string_view::npos ? std::string_view{} : rest.substr(separator + 1);
        // An empty entry adds nothing, as the current directory was searched first.
        if (directory.empty()) continue;
        if (auto found = findIn(directory, names)) return SearchResult{found, 0};
    }
    return SearchResult{std::nullopt, 2};
}

}  // namespace pc::programs
