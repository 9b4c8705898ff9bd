// The host's file calls behind the DOS handles: POSIX open/read/write/seek with EINTR
// restarts, and host errors turned into DOS errors. Internal to the machine layer.
#pragma once

#include <cstddef>
#include <string>

namespace pc::hostfile {

struct OpenRequest {
    bool read = false;
    bool write = false;
    bool create = false;
    bool truncate = false;
    bool exclusive = false;
    bool append = false;
    bool createReadOnly = false;  // a new file gets no write permission
};

// Each returns -1 on failure and sets dos::lastError() to the matching DOS error.
int open(const std::string& hostPath, const OpenRequest& request);
int close(int descriptor);
long read(int descriptor, void* buffer, std::size_t count);
long writeAll(int descriptor, const void* buffer, std::size_t count);
long seek(int descriptor, long offset, int whence);  // whence as dos::kSeekSet...

// What DOS's attributes say of an existing entry.
bool isDirectory(const std::string& hostPath);
bool isReadOnly(const std::string& hostPath);  // no write permission bit for anyone

// The DOS error for a host errno value.
int dosErrorFor(int hostError);

}  // namespace pc::hostfile
