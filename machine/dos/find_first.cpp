// Directory search: findfirst/findnext with DOS wildcards over host directories. A search
// takes a sorted snapshot of the matching names; the block's reserved bytes name it.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.hpp"
#include "machine/dos/dos_names.hpp"
#include "machine/dos/runtime.hpp"

using dos::runtime::fail;

namespace {

// Runs DOS directory searches on host directories. findfirst resolves the directory part of the
// pattern, stores the sorted matching names in a slot of g_searches and writes a ticket for that
// slot into the caller's block; findnext uses the ticket to find the slot again. Both then call
// continueSearch, which moves through the names and fills the block with the next entry whose
// attributes are wanted. The names are fixed when the search starts, but attributes, size and time
// are read only when an entry's turn comes.
constexpr std::size_t kLongestName = 12;  // "NAME1234.EXT"
constexpr std::uint32_t kSearchMagic = 0x46534653;
constexpr int kDosEpochYear = 1980;

// The position lives here and not in the caller's block, so copies of one block share it and
// advance together.
struct Search {
    std::uint32_t generation = 0;
    std::string directory;
    std::vector<std::string> names;
    std::size_t next = 0;
    int attributes = 0;
};

// What the reserved bytes of an ffblk hold to find its search again.
struct SearchTicket {
    std::uint32_t magic;
    std::uint32_t slot;
    std::uint32_t generation;
};
// The ticket is copied over the reserved bytes, so a larger one would overwrite the block's other
// fields.
static_assert(sizeof(SearchTicket) <= sizeof(dos::ffblk::ff_reserved));

// Searches are never closed on DOS; the oldest slot is reused.
std::array<Search, 16> g_searches;
// Starts at 1 because an unused slot holds generation 0. The slot is the generation modulo 16, so
// search 17 lands in slot 1 and replaces search 1, whose ticket then no longer matches.
std::uint32_t g_nextGeneration = 1;

// One part of an 8.3 name against its pattern: '?' matches one character (or the padding
// after the name), '*' matches the rest of the part.
bool partMatches(std::string_view pattern, std::string_view name) {
    std::size_t position = 0;
    for (const char wanted : pattern) {
        if (wanted == '*') return true;
        if (wanted == '?') {
            if (position < name.size()) ++position;
            continue;
        }
        if (position >= name.size() || std::toupper(static_cast<unsigned char>(wanted)) !=
                                           std::toupper(static_cast<unsigned char>(name[position]))) {
            return false;
        }
        ++position;
    }
    // Characters of the name left over when the pattern ends mean no match: "FILE" does not match
    // "FILE1".
    return position == name.size();
}

// The last dot separates the parts, and a name without one has an empty extension. That is why
// "*.*" also finds "README", while "*" finds only names without an extension.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool nameMatches(std::string_view pattern, std::string_view name) {
    const auto [patternBase, patternExtension] = splitExtension(pattern);
    const auto [base, extension] = splitExtension(name);
    return partMatches(patternBase, base) && partMatches(patternExtension, extension);
}

struct EntryInfo {
    bool found = false;
    char attributes = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::int32_t size = 0;
};

void packTimestamp(std::time_t modified, EntryInfo& info) {
    std::tm local{};
    localtime_r(&modified, &local);
    // The year field counts from 1980 and cannot hold earlier years, so older files are shown as
    // midnight on 1 January 1980.
    if (local.tm_year + 1900 < kDosEpochYear) {
        local = std::tm{};
        local.tm_year = kDosEpochYear - 1900;
        local.tm_mday = 1;
    }
    // Hours start at bit 11, minutes at bit 5, and seconds are stored halved: 14:30:20 gives
    // 0x73CA. In the date the year starts at bit 9 and the month at bit 5: 15 March 2024 gives
    // 0x586F.
    info.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    info.date = static_cast<std::uint16_t>(((local.tm_year + 1900 - kDosEpochYear) << 9) |
                                           ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// DOS's view of a host entry; entries that are neither files nor directories are not found.
EntryInfo inspect(const std::string& directory, const std::string& name) {
    EntryInfo info;
    struct stat status {};
    // stat follows symbolic links, so a link appears as its target and a dangling one is not
    // found.
    if (::stat((directory + "/" + name).c_str(), &status) != 0) return info;
    const bool isDirectory = S_ISDIR(status.st_mode);
    if (!isDirectory && !S_ISREG(status.st_mode)) return info;
    info.found = true;
    if (isDirectory) info.attributes |= dos::FA_DIREC;
    if (name.front() == '.') info.attributes |= dos::FA_HIDDEN;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) info.attributes |= dos::FA_RDONLY;
    // The size field is a signed 32-bit number; larger files are reported as INT32_MAX instead of
    // wrapping to a wrong value.
    info.size = isDirectory ? 0 : static_cast<std::int32_t>(std::min<off_t>(status.st_size, INT32_MAX));
    packTimestamp(status.st_mtime, info);
    return info;
}

// Hidden, system and directory entries are found only when the search asks for them.
bool attributesWanted(char entryAttributes, int searchAttributes) {
    const int special = dos::FA_HIDDEN | dos::FA_SYSTEM | dos::FA_DIREC;
    // Asking for directories adds them to the plain files and does not exclude the latter. The
    // read-only bit is not tested, so it never hides an entry.
    return (entryAttributes & special & ~searchAttributes) == 0;
}

std::vector<std::string> matchingNames(const std::string& directory, std::string_view pattern) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        // The length limit also bounds the copy in fillBlock. Host names over 12 bytes are left
        // out of the search, not shortened.
        if (name.size() <= kLongestName && nameMatches(pattern, name)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

void fillBlock(dos::ffblk& block, const std::string& name, const EntryInfo& info) {
    block.ff_attrib = info.attributes;
    block.ff_ftime = info.time;
    block.ff_fdate = info.date;
    block.ff_fsize = info.size;
    std::memset(block.ff_name, 0, sizeof block.ff_name);
    std::memcpy(block.ff_name, name.data(), name.size());
}

int continueSearch(Search& search, dos::ffblk& block) {
    while (search.next < search.names.size()) {
        // The position moves on before the entry is inspected, so one that has vanished or is
        // unwanted is passed over for good.
        const std::string& name = search.names[search.next++];
        const EntryInfo info = inspect(search.directory, name);
        if (info.found && attributesWanted(info.attributes, search.attributes)) {
            fillBlock(block, name, info);
            return 0;
        }
    }
    // No DOS error is set here, because the callers report the same end differently: file not
    // found from findfirst, no more files from findnext.
    return -1;
}

// The directory part of a pattern ("C:\GAME\" of "C:\GAME\*.INI"), or "." for none.
std::pair<std::string, std::string_view> splitDirectory(std::string_view pattern) {
    const std::size_t separator = pattern.find_last_of("\\/");
    if (separator != std::string_view::npos) {
        // The separator stays with the directory so that "\*.INI" searches "\", the root; without
        // it the directory name would be empty and resolve to nothing.
        return {std::string(pattern.substr(0, separator + 1)), pattern.substr(separator + 1)};
    }
    if (pattern.size() >= 2 && pattern[1] == ':')
        return {std::string(pattern.substr(0, 2)), pattern.substr(2)};
    return {".", pattern};
}

}  // namespace

int dos::findfirst(const char* pattern, ffblk* block, int attributes) {
    const auto [directoryName, namePattern] = splitDirectory(pattern != nullptr ? pattern : "");
    const pc::dosnames::Resolution directory = pc::dosnames::resolve(directoryName.c_str());
    std::error_code error;
    if (!directory.exists || !std::filesystem::is_directory(directory.hostPath, error)) {
        return fail(kErrorPathNotFound);
    }

    const std::uint32_t generation = g_nextGeneration++;
    const std::uint32_t slot = generation % g_searches.size();
    g_searches[slot] =
        Search{generation, directory.hostPath, matchingNames(directory.hostPath, namePattern), 0, attributes};
    const SearchTicket ticket{kSearchMagic, slot, generation};
    std::memcpy(block->ff_reserved, &ticket, sizeof ticket);
    if (continueSearch(g_searches[slot], *block) != 0) return fail(kErrorFileNotFound);
    return 0;
}

int dos::findnext(ffblk* block) {
    SearchTicket ticket{};
    std::memcpy(&ticket, block->ff_reserved, sizeof ticket);
    // The slot number comes from the caller's memory, so its range is checked before it is used as
    // an index.
    if (ticket.magic != kSearchMagic || ticket.slot >= g_searches.size() ||
        g_searches[ticket.slot].generation != ticket.generation) {
        return fail(kErrorNoMoreFiles);
    }
    if (continueSearch(g_searches[ticket.slot], *block) != 0) return fail(kErrorNoMoreFiles);
    return 0;
}
