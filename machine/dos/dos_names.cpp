// DOS path names resolved against the host's file system, one component at a time.
#include "machine/dos/dos_names.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "machine/dos.hpp"

namespace pc::dosnames {
namespace {

namespace fs = std::filesystem;

// Turns a DOS path into a host path by walking it one component at a time against the real
// directory contents. resolve drops the drive prefix, splits the rest and lets findEntry pick the
// host's spelling of each part, growing hostPath as it goes. The result tells a missing last name
// from a missing directory, and missingError turns that difference into a DOS error. Nothing is
// cached, so a later call sees later changes on the host.
bool isSeparator(char character) { return character == '\\' || character == '/'; }

bool sameIgnoringCase(std::string_view left, std::string_view right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
    });
}

// Only a letter followed by a colon is cut: "C:\GAME" becomes "\GAME", and "C:GAME" becomes the
// relative "GAME". Which letter it was has no effect.
std::string_view withoutDrive(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        path.remove_prefix(2);
    }
    return path;
}

// The pieces are views into the caller's string, which must outlive them. Empty pieces are
// dropped, so "\GAME\\SAVE\" yields just GAME and SAVE.
std::vector<std::string_view> componentsOf(std::string_view path) {
    std::vector<std::string_view> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// With the error_code overload a failed check is no exception; the entry simply counts as absent.
bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

// The name of the entry of `directory` that `name` denotes: the exact name when it exists,
// else the first (in byte order) whose name matches ignoring case.
std::optional<std::string> findEntry(const fs::path& directory, std::string_view name) {
    if (name == "." || name == "..") return std::string(name);
    if (entryExists(directory / name)) return std::string(name);
    std::optional<std::string> best;
    std::error_code error;
    // The host lists entries in no set order, so the whole directory is scanned and the smallest
    // match kept. With "Readme.txt" and "README.txt" present, "readme.txt" gives "README.txt".
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (sameIgnoringCase(candidate, name) && (!best || candidate < *best)) best = candidate;
    }
    return best;
}

// An empty path gets no slash, since that would make a relative name absolute.
void appendComponent(std::string& path, std::string_view component) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += component;
}

}  // namespace

Resolution resolve(const char* dosPath) {
    const std::string_view path = withoutDrive(dosPath != nullptr ? dosPath : "");
    const bool absolute = !path.empty() && isSeparator(path.front());
    const std::vector<std::string_view> components = componentsOf(path);

    Resolution resolution;
    resolution.directoryExists = true;
    resolution.hostPath = absolute ? "/" : "";
    if (components.empty()) {
        // "C:" or "\" name a directory itself; an empty name names nothing.
        if (!resolution.hostPath.empty() || !path.empty()) resolution.exists = true;
        if (resolution.hostPath.empty() && resolution.exists) resolution.hostPath = ".";
        return resolution;
    }
    for (std::size_t index = 0; index < components.size(); ++index) {
        const fs::path directory =
            resolution.hostPath.empty() ? fs::path(".") : fs::path(resolution.hostPath);
        const std::optional<std::string> found = findEntry(directory, components[index]);
        const bool last = index + 1 == components.size();
        if (last) {
            resolution.exists = found.has_value();
        } else if (!found || !isDirectory(directory / *found)) {
            resolution.directoryExists = false;
        }
        // For "game\new.txt" where only "Game" exists, hostPath ends as "Game/new.txt" with
        // directoryExists true and exists false, which is what creating a file needs.
        appendComponent(resolution.hostPath, found ? std::string_view(*found) : components[index]);
        // Below a missing directory nothing can be looked up, so the remaining parts are appended
        // as written and exists stays false.
        if (!resolution.directoryExists) {
            for (std::size_t rest = index + 1; rest < components.size(); ++rest) {
                appendComponent(resolution.hostPath, components[rest]);
            }
            break;
        }
    }
    return resolution;
}

std::optional<std::string> resolveExisting(const char* dosPath) {
    Resolution resolution = resolve(dosPath);
    if (!resolution.exists) return std::nullopt;
    return resolution.hostPath;
}

int missingError(const Resolution& resolution) {
    return resolution.directoryExists ? dos::kErrorFileNotFound : dos::kErrorPathNotFound;
}

}  // namespace pc::dosnames
