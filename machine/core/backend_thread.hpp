// The host thread of a device backend (a timer, a network socket, a serial line, the
// terminal's key reader). It is created with every signal blocked, so hardware interrupts
// reach the program's main thread only, and it watches a stop event in its poll loop, so
// that stop() ends it at once from any way out of the program.
#pragma once

#include <functional>
#include <thread>

#include "machine/core/unique_fd.hpp"

namespace pc {

class BackendThread {
public:
    BackendThread() = default;
    ~BackendThread() { stop(); }
    BackendThread(const BackendThread&) = delete;
    BackendThread& operator=(const BackendThread&) = delete;

    // Runs `body(stopDescriptor)` on a new thread. The body polls `stopDescriptor` (an
    // eventfd, POLLIN when a stop is asked) beside its own descriptors and returns when it
    // becomes readable. Does nothing if the thread is running already.
    void start(std::function<void(int stopDescriptor)> body);

    // Asks the body to return and joins the thread; does nothing when none runs. Not to be
    // called from the thread itself.
    void stop();

    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
    UniqueFd stopEvent_;
};

}  // namespace pc
