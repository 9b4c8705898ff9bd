// Renaming and removing files by DOS name.
#include <cerrno>
#include <cstdio>

#include "machine/dos.hpp"
#include "machine/dos/dos_names.hpp"
#include "machine/dos/host_file.hpp"
#include "machine/dos/runtime.hpp"

using dos::runtime::fail;

namespace {

// Renames and removes host files by DOS name: the names are resolved and DOS's refusals applied
// before the host is asked, and this helper must run straight after a failed host call, while
// errno still belongs to it.
int failWithHostError() { return fail(pc::hostfile::dosErrorFor(errno)); }

}  // namespace

int dos::rename(const char* from, const char* to) {
    const pc::dosnames::Resolution source = pc::dosnames::resolve(from);
    if (!source.exists) return fail(pc::dosnames::missingError(source));
    const pc::dosnames::Resolution target = pc::dosnames::resolve(to);
    if (!target.directoryExists) return fail(kErrorPathNotFound);
    // DOS never replaces an existing name; the host's rename would.
    if (target.exists) return fail(kErrorAccessDenied);
    if (std::rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0) return failWithHostError();
    return 0;
}

int dos::remove(const char* path) {
    const pc::dosnames::Resolution name = pc::dosnames::resolve(path);
    if (!name.exists) return fail(pc::dosnames::missingError(name));
    // The host would not refuse either case: std::remove on POSIX deletes an empty directory, and
    // a file's own mode does not prevent its removal.
    if (pc::hostfile::isDirectory(name.hostPath) || pc::hostfile::isReadOnly(name.hostPath)) {
        return fail(kErrorAccessDenied);
    }
    if (std::remove(name.hostPath.c_str()) != 0) return failWithHostError();
    return 0;
}
