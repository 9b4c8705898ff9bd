// A pseudo-terminal behind the port, raw, its name said when it opens. A pty has no modem
// lines: they are on. The machine keeps the slave open itself, so that the user's side may
// open and close it at will without hanging the master up.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/core/fault.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/devices/serial/line_pump.hpp"

namespace pc::serial {
namespace {

// How long the program's end waits for the user's side to read what the pty still holds.
constexpr std::chrono::milliseconds kReaderLimit{500};

class PtyLine final : public LineBackend {
public:
    PtyLine(LineEnd& end, int portNumber)
        : end_(end), portNumber_(portNumber), pump_(end, LinePump::Transfer::kFile, false) {}

    bool open(std::string& error) override {
        net::Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        char name[128] = {};
        if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
            ::ptsname_r(master.get(), name, sizeof name) != 0) {
            error = std::string("cannot open a pty: ") + std::strerror(errno);
            return false;
        }
        heldSlave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (heldSlave_.valid()) {
            termios raw{};
            ::tcgetattr(heldSlave_.get(), &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(heldSlave_.get(), TCSANOW, &raw);
        }
        fault::notice("COM%d: pty %s", portNumber_, name);
        master_ = std::move(master);
        pump_.connect(master_);
        return true;
    }

    void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) override {
        if (!linesOn_) deadline = Clock::now();  // open() runs under the port's lock
        if (pump_.connected()) waits.push_back(pollfd{master_.get(), pump_.events(), 0});
    }

    void serve(const std::vector<pollfd>&, Time) override {
        if (!std::exchange(linesOn_, true)) end_.setModemInputs(msr::kCts | msr::kDsr | msr::kDcd);
        if (!pump_.connected()) {
            pump_.holdOrDrop();
            return;
        }
        if (pump_.move()) return;
        fault::warn("COM%d: the pty failed", portNumber_);
        pump_.disconnect();
        master_.reset();
        end_.setModemInputs(0);
    }

    void drain() override {
        pump_.drain();
        awaitReader();
    }

private:
    // Closing the master hangs the pty up, and the kernel then throws away what the user's
    // side has not read yet: give the reader a moment to take it. The reader is a program of
    // the host, whose pace is its scheduling's and not the line's, so the moment is a fixed
    // one. Bytes written to the master reach the slave's input through a kernel work queue,
    // so a busy host may not count them yet; polling the slave runs that work first.
    void awaitReader() const {
        if (!heldSlave_.valid()) return;
        const Time deadline = Clock::now() + kReaderLimit;
        while (Clock::now() < deadline) {
            pollfd input{heldSlave_.get(), POLLIN, 0};
            int waiting = 0;
            if (::poll(&input, 1, 0) < 0 || ::ioctl(heldSlave_.get(), FIONREAD, &waiting) != 0 ||
                waiting == 0)
                return;
            ::usleep(2000);
        }
    }

    LineEnd& end_;
    const int portNumber_;
    LinePump pump_;
    net::Descriptor master_;
    net::Descriptor heldSlave_;
    bool linesOn_ = false;
};

}  // namespace

std::unique_ptr<LineBackend> makePtyLine(LineEnd& end, int portNumber) {
    return std::make_unique<PtyLine>(end, portNumber);
}

}  // namespace pc::serial
