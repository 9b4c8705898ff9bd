// Test support: a virtual X display (Xvfb) on a free display number, for the window front
// end's end-to-end tests and figures; gone with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class VirtualDisplay {
public:
    VirtualDisplay();  // name() is empty when Xvfb could not start
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// True when `program` is found along PATH.
bool onPath(const char* program);

}  // namespace testsupport
