// POSIX file calls for the DOS handle layer.
#include "machine/dos/host_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "machine/dos.hpp"
#include "machine/dos/runtime.hpp"

namespace pc::hostfile {
namespace {

// Wraps the POSIX file calls so that the handle layer sees DOS errors instead of errno. The calls
// working on descriptors report failure through this helper, which must run before anything else
// changes errno. open, read and writeAll repeat a call that a signal interrupted, so EINTR does
// not reach the program. The two queries at the end set no DOS error and answer false for an entry
// that cannot be examined.
int failWithErrno() { return dos::runtime::fail(dosErrorFor(errno)); }

int hostFlags(const OpenRequest& request) {
    int flags = O_CLOEXEC;
    if (request.read && request.write) {
        flags |= O_RDWR;
    } else if (request.write) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    if (request.create) flags |= O_CREAT;
    if (request.truncate) flags |= O_TRUNC;
    // POSIX leaves O_EXCL without O_CREAT undefined, so the flag is passed only together with it.
    if (request.exclusive && request.create) flags |= O_EXCL;
    if (request.append) flags |= O_APPEND;
    return flags;
}

bool statOf(const std::string& hostPath, struct stat& status) {
    return ::stat(hostPath.c_str(), &status) == 0;
}

}  // namespace

int dosErrorFor(int hostError) {
    switch (hostError) {
        case ENOENT: return dos::kErrorFileNotFound;
        case ENOTDIR: return dos::kErrorPathNotFound;
        case EMFILE:
        case ENFILE: return dos::kErrorTooManyOpen;
        case EBADF: return dos::kErrorBadHandle;
        case ENOMEM: return dos::kErrorNotEnoughMemory;
        case EINVAL:
        case ESPIPE: return dos::kErrorInvalidArgument;
        // Everything not listed becomes access denied, including a full disk (ENOSPC) and an
        // existing file (EEXIST).
        default: return dos::kErrorAccessDenied;
    }
}

int open(const std::string& hostPath, const OpenRequest& request) {
    // The mode matters only when the call creates the file, and the host's umask still reduces it:
    // 0666 under umask 022 gives 0644. A file created with 0444 stays writable through this
    // descriptor.
    const mode_t permission = request.createReadOnly ? 0444 : 0666;
    int descriptor;
    do {
        descriptor = ::open(hostPath.c_str(), hostFlags(request), permission);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor < 0 ? failWithErrno() : descriptor;
}

// An interrupted close counts as done. Linux has already released the descriptor by then, and a
// second close could hit a file that has since received the same number.
int close(int descriptor) { return ::close(descriptor) == 0 || errno == EINTR ? 0 : failWithErrno(); }

long read(int descriptor, void* buffer, std::size_t count) {
    ssize_t result;
    do {
        result = ::read(descriptor, buffer, count);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? failWithErrno() : static_cast<long>(result);
}

long writeAll(int descriptor, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t written = 0;
    while (written < count) {
        const ssize_t result = ::write(descriptor, bytes + written, count - written);
        if (result < 0 && errno == EINTR) continue;
        // Bytes already written take precedence over the error: if 600 of 1000 fit before the disk
        // fills, the result is 600 and no DOS error is set. Callers must compare the result with
        // count.
        if (result < 0) return written > 0 ? static_cast<long>(written) : failWithErrno();
        // A write that makes no progress ends the loop, which would otherwise never finish.
        if (result == 0) break;
        written += static_cast<std::size_t>(result);
    }
    return static_cast<long>(written);
}

long seek(int descriptor, long offset, int whence) {
    // Any whence other than current or end is taken as the start; dos::lseek rejects unknown
    // values beforehand.
    int hostWhence = SEEK_SET;
    if (whence == dos::kSeekCurrent) hostWhence = SEEK_CUR;
    if (whence == dos::kSeekEnd) hostWhence = SEEK_END;
    const off_t result = ::lseek(descriptor, offset, hostWhence);
    return result < 0 ? failWithErrno() : static_cast<long>(result);
}

bool isDirectory(const std::string& hostPath) {
    struct stat status {};
    return statOf(hostPath, status) && S_ISDIR(status.st_mode);
}

bool isReadOnly(const std::string& hostPath) {
    struct stat status {};
    // Read-only means that nobody has a write bit: 0444 qualifies, 0644 does not, whoever is
    // running the program.
    return statOf(hostPath, status) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace pc::hostfile
