// DOS file handles: the handle table, access checks, and text mode (CR LF on disk is LF in
// memory; Ctrl-Z ends reading). The host calls themselves are in host_file.cpp.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "machine/bios/int10.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/devices/video/vga_text.hpp"
#include "machine/dos.hpp"
#include "machine/dos/dos_names.hpp"
#include "machine/dos/host_file.hpp"
#include "machine/dos/runtime.hpp"

using dos::runtime::fail;

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
constexpr int kFirstFileHandle = 5;  // 3 and 4 are DOS's auxiliary and printer devices
constexpr int kHandleCount = 100;
constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kEndOfText = 0x1A;  // Ctrl-Z

// Standard output and error while screen mode is on: through the BIOS teletype.
void writeConsole(const std::uint8_t* bytes, unsigned count) {
    for (unsigned index = 0; index < count; ++index) {
        // The standard handles carry host line ends; the screen needs the carriage return.
        if (bytes[index] == kLineFeed) pc::bios::video::teletype(kCarriageReturn);
        pc::bios::video::teletype(bytes[index]);
    }
}

struct Handle {
    bool open = false;
    int descriptor = -1;
    bool ownsDescriptor = false;  // the standard handles' host streams stay open
    bool text = false;
    bool canRead = false;
    bool canWrite = false;
    std::optional<std::uint8_t> readAhead{};  // the byte read after a CR to see if an LF follows
    bool textEndReached = false;              // a Ctrl-Z was read; reads return 0 until a seek
};

// The standard handles are the host's streams and stay byte-for-byte (no CR insertion), so
// the console and pipes see host line ends.
std::array<Handle, kHandleCount> makeInitialTable() {
    std::array<Handle, kHandleCount> table{};
    for (int standard = 0; standard < 3; ++standard) {
        table[standard] =
            Handle{.open = true, .descriptor = standard, .canRead = standard == 0, .canWrite = standard != 0};
    }
    return table;
}

std::array<Handle, kHandleCount> g_handles = makeInitialTable();

Handle* openHandle(int handle) {
    if (handle < 0 || handle >= kHandleCount || !g_handles[handle].open) return nullptr;
    return &g_handles[handle];
}

int freeHandleNumber() {
    for (int number = kFirstFileHandle; number < kHandleCount; ++number) {
        if (!g_handles[number].open) return number;
    }
    return -1;
}

pc::hostfile::OpenRequest requestFor(unsigned access, unsigned permission) {
    pc::hostfile::OpenRequest request;
    request.read = (access & dos::kOpenWriteOnly) == 0 || (access & dos::kOpenReadWrite) != 0;
    request.write = (access & (dos::kOpenWriteOnly | dos::kOpenReadWrite)) != 0;
    request.create = (access & dos::kOpenCreate) != 0;
    request.truncate = (access & dos::kOpenTruncate) != 0;
    request.exclusive = (access & dos::kOpenExclusive) != 0;
    request.append = (access & dos::kOpenAppend) != 0;
    request.createReadOnly = (permission & dos::kPermissionWrite) == 0;
    return request;
}

// Why an existing entry may not be opened as asked, or 0.
int refusalForExisting(const std::string& hostPath, const pc::hostfile::OpenRequest& request) {
    if (pc::hostfile::isDirectory(hostPath)) return dos::kErrorAccessDenied;
    if (request.create && request.exclusive) return dos::kErrorFileExists;
    // DOS honours the read-only attribute even for the superuser the host may run as.
    if (request.write && pc::hostfile::isReadOnly(hostPath)) return dos::kErrorAccessDenied;
    return 0;
}

// Raw bytes from the file, the byte read ahead after a CR first.
long readRaw(Handle& handle, std::uint8_t* buffer, std::size_t count) {
    if (!handle.readAhead) return pc::hostfile::read(handle.descriptor, buffer, count);
    buffer[0] = *handle.readAhead;
    handle.readAhead.reset();
    if (count == 1) return 1;
    const long more = pc::hostfile::read(handle.descriptor, buffer + 1, count - 1);
    return more > 0 ? more + 1 : 1;
}

// A CR that ends a raw chunk: an LF right after it makes the pair one LF.
std::uint8_t resolveTrailingReturn(Handle& handle) {
    std::uint8_t next = 0;
    if (pc::hostfile::read(handle.descriptor, &next, 1) != 1) return kCarriageReturn;
    if (next == kLineFeed) return kLineFeed;
    handle.readAhead = next;
    return kCarriageReturn;
}

// Stops at a Ctrl-Z, leaving the file position on it as DOS does.
void endTextAt(Handle& handle, long rawBytesFromCtrlZ) {
    handle.textEndReached = true;
    const int previousError = dos::lastError();
    if (pc::hostfile::seek(handle.descriptor, -rawBytesFromCtrlZ, dos::kSeekCurrent) < 0) {
        dos::runtime::setLastError(previousError);  // a pipe cannot go back; reads still end here
    }
}

long readText(Handle& handle, std::uint8_t* out, std::size_t count) {
    std::vector<std::uint8_t> raw(count);
    std::size_t produced = 0;
    while (produced == 0 && !handle.textEndReached) {
        const long got = readRaw(handle, raw.data(), count);
        if (got <= 0) return got;
        for (long index = 0; index < got; ++index) {
            const std::uint8_t byte = raw[index];
            if (byte == kEndOfText) {
                endTextAt(handle, got - index);
                break;
            }
            if (byte != kCarriageReturn) {
                out[produced++] = byte;
            } else if (index + 1 < got) {
                if (raw[index + 1] != kLineFeed) out[produced++] = byte;
            } else {
                out[produced++] = resolveTrailingReturn(handle);
            }
        }
    }
    return static_cast<long>(produced);
}

long writeText(Handle& handle, const std::uint8_t* data, std::size_t count) {
    std::vector<std::uint8_t> converted;
    converted.reserve(count + count / 8 + 1);
    for (std::size_t index = 0; index < count; ++index) {
        if (data[index] == kLineFeed) converted.push_back(kCarriageReturn);
        converted.push_back(data[index]);
    }
    const long written = pc::hostfile::writeAll(handle.descriptor, converted.data(), converted.size());
    if (written < 0 || static_cast<std::size_t>(written) == converted.size()) {
        return written < 0 ? -1 : static_cast<long>(count);
    }
    // A short write (a full disk): count the caller's bytes that reached the file whole.
    long source = 0;
    std::size_t used = 0;
    for (std::size_t index = 0; index < count; ++index) {
        used += data[index] == kLineFeed ? 2 : 1;
        if (used > static_cast<std::size_t>(written)) break;
        ++source;
    }
    return source;
}

}  // namespace

int dos::open(const char* path, unsigned access, unsigned permission) {
    const pc::dosnames::Resolution name = pc::dosnames::resolve(path);
    const pc::hostfile::OpenRequest request = requestFor(access, permission);
    if (!name.directoryExists) return fail(kErrorPathNotFound);
    if (name.exists) {
        if (const int refusal = refusalForExisting(name.hostPath, request)) return fail(refusal);
    } else if (!request.create) {
        return fail(kErrorFileNotFound);
    }
    const int number = freeHandleNumber();
    if (number < 0) return fail(kErrorTooManyOpen);
    const int descriptor = pc::hostfile::open(name.hostPath, request);
    if (descriptor < 0) return -1;
    g_handles[number] = Handle{.open = true,
                               .descriptor = descriptor,
                               .ownsDescriptor = true,
                               .text = (access & kOpenBinary) == 0,
                               .canRead = request.read,
                               .canWrite = request.write};
    return number;
}

int dos::close(int handle) {
    Handle* entry = openHandle(handle);
    if (entry == nullptr) return fail(kErrorBadHandle);
    const int result = entry->ownsDescriptor ? pc::hostfile::close(entry->descriptor) : 0;
    *entry = Handle{};
    return result;
}

int dos::read(int handle, void* buffer, unsigned count) {
    Handle* entry = openHandle(handle);
    if (entry == nullptr) return fail(kErrorBadHandle);
    if (!entry->canRead) return fail(kErrorAccessDenied);
    if (count == 0) return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (entry->text) return static_cast<int>(readText(*entry, bytes, count));
    return static_cast<int>(readRaw(*entry, bytes, count));
}

int dos::write(int handle, const void* buffer, unsigned count) {
    Handle* entry = openHandle(handle);
    if (entry == nullptr) return fail(kErrorBadHandle);
    if (!entry->canWrite) return fail(kErrorAccessDenied);
    if (count == 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (handle == kStandardOutput || handle == kStandardError) {
        // A program that drew on the screen writes its console lines there too, as on DOS.
        // Standard error stays the host's while the screen is only in memory, so that
        // failure reports of headless runs (tests, pipes) are still seen; a window, which
        // closes with the program, keeps a copy on the host's.
        pc::video::noticeDrawing();
        const pc::screen::Mode mode = pc::screen::mode();
        const bool window = mode == pc::screen::Mode::window;
        const bool toScreen =
            handle == kStandardOutput ? pc::screen::active() : mode == pc::screen::Mode::terminal || window;
        if (toScreen) {
            writeConsole(bytes, count);
            if (handle == kStandardOutput || !window) return static_cast<int>(count);
        } else {
            pc::screen::noteTerminalOutput(entry->descriptor, bytes, count);
        }
    }
    if (entry->text) return static_cast<int>(writeText(*entry, bytes, count));
    return static_cast<int>(pc::hostfile::writeAll(entry->descriptor, bytes, count));
}

long dos::lseek(int handle, long offset, int whence) {
    Handle* entry = openHandle(handle);
    if (entry == nullptr) return fail(kErrorBadHandle);
    if (whence != kSeekSet && whence != kSeekCurrent && whence != kSeekEnd)
        return fail(kErrorInvalidArgument);
    // The byte read ahead after a CR is not yet the caller's: the position is before it.
    if (whence == kSeekCurrent && entry->readAhead) offset -= 1;
    entry->readAhead.reset();
    entry->textEndReached = false;
    return pc::hostfile::seek(entry->descriptor, offset, whence);
}
