// Lines that are one byte stream on the host: a null-modem cable over TCP (listening for
// the other machine, or connecting to it), optionally in DOSBox's framing, and a pty.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/dosbox_framing.hpp"
#include "machine/devices/serial/host_device.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/net/tcp.hpp"

namespace pc::serial {
namespace {

// Modem lines of a host device are sampled this often (the kernel does not signal them).
constexpr std::chrono::milliseconds kLineSampling{10};
// How long a program's end waits for the far side to take bytes already sent.
constexpr std::chrono::milliseconds kDrainLimit{500};
// A connecting side that finds nobody listening tries again this often, so the two
// machines of a cable may start in any order.
constexpr std::chrono::milliseconds kRetryInterval{250};
constexpr std::uint8_t kCableLines = msr::kCts | msr::kDsr | msr::kDcd;
// The most bytes queued for the host beyond the departures ring (twice a ring, framed).
constexpr std::size_t kOutgoingLimit = 2 * ByteRing::capacity();

class StreamBackend final : public LineBackend {
public:
    StreamBackend(const LineSettings& settings, LineEnd& end, int portNumber)
        : settings_(settings), end_(end), portNumber_(portNumber) {}

    bool open(std::string& error) override {
        if (settings_.kind == LineKind::kPty) return openPty(error);
        if (settings_.kind == LineKind::kDevice) return openDevice(error);
        const auto endpoint = net::resolveEndpoint(settings_.host + ":" + std::to_string(settings_.port), settings_.port);
        if (!endpoint) {
            error = "cannot resolve " + settings_.host;
            return false;
        }
        endpoint_ = *endpoint;
        if (settings_.kind == LineKind::kListen) {
            listener_ = net::listenOn(endpoint_, error);
            return listener_.valid();
        }
        return true;  // connecting starts on the first wake-up and is retried
    }

    void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) override {
        listenerIndex_ = connectionIndex_ = 0;
        if (announceLines_) deadline = Clock::now();
        if (listener_.valid()) {
            listenerIndex_ = waits.size();
            waits.push_back(pollfd{listener_.get(), POLLIN, 0});
        }
        if (settings_.kind == LineKind::kDevice) {
            const Time sample = Clock::now() + kLineSampling;
            if (!deadline || sample < *deadline) deadline = sample;
        }
        if (connected()) {
            short events = 0;
            if (connecting_) events = POLLOUT;
            else {
                if (!end_.arrivals().full()) events |= POLLIN;
                if (!outgoing_.empty() || !end_.departures().empty() || outputsChanged()) events |= POLLOUT;
            }
            connectionIndex_ = waits.size();
            waits.push_back(pollfd{streamDescriptor(), events, 0});
        } else if (settings_.kind == LineKind::kConnect) {
            if (!deadline || retryAt_ < *deadline) deadline = retryAt_;
        }
    }

    void serve(const std::vector<pollfd>& waits, Time now) override {
        if (std::exchange(announceLines_, false)) end_.setModemInputs(kCableLines);
        if (listenerIndex_ != 0 && waits[listenerIndex_].revents != 0) acceptCaller();
        if (device_) {
            device_->apply(end_.divisor(), end_.lineControl(), end_.modemOutputs(), end_.breakOn());
            end_.setModemInputs(device_->modemInputs());
        }
        if (!connected()) {
            // What the program sends after a cable was pulled is lost, as on an unplugged
            // cable: it belongs to the connection that ended, never to the next one. Before
            // the first cable it waits, so that a program may start before its peer.
            if (hadConnection_) dropDepartures();
            if (settings_.kind == LineKind::kConnect && now >= retryAt_) dial(now);
            return;
        }
        const short events = connectionIndex_ != 0 ? waits[connectionIndex_].revents : 0;
        if (connecting_) {
            if (events != 0) settleConnect(now);
            return;
        }
        if (!receive() || !send()) hangUp(now);
    }

    void drain() override {
        const Time deadline = Clock::now() + kDrainLimit;
        while (connected() && !connecting_ && (!outgoing_.empty() || !end_.departures().empty())) {
            if (!send() || Clock::now() > deadline) return;
            if (outgoing_.empty()) continue;
            pollfd writable{streamDescriptor(), POLLOUT, 0};
            ::poll(&writable, 1, 10);
        }
        awaitPtyReader(deadline);
    }

private:
    // Closing the master hangs the pty up, and the kernel then throws away what the user's
    // side has not read yet: give the reader until the deadline to take it. Bytes written to
    // the master reach the slave's input through a kernel work queue, so a busy host may not
    // count them yet; polling the slave runs that work first.
    void awaitPtyReader(Time deadline) const {
        if (settings_.kind != LineKind::kPty || !heldSlave_.valid()) return;
        while (Clock::now() < deadline) {
            pollfd input{heldSlave_.get(), POLLIN, 0};
            int waiting = 0;
            if (::poll(&input, 1, 0) < 0 || ::ioctl(heldSlave_.get(), FIONREAD, &waiting) != 0 || waiting == 0) return;
            ::usleep(2000);
        }
    }

    bool openPty(std::string& error) {
        net::Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        char name[128] = {};
        if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
            ::ptsname_r(master.get(), name, sizeof name) != 0) {
            error = std::string("cannot open a pty: ") + std::strerror(errno);
            return false;
        }
        // The machine keeps the slave open itself, so that the master never sees a hang-up
        // while the user's side is closed, and makes it raw for whoever opens it.
        heldSlave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (heldSlave_.valid()) {
            termios raw{};
            ::tcgetattr(heldSlave_.get(), &raw);
            ::cfmakeraw(&raw);
            ::tcsetattr(heldSlave_.get(), TCSANOW, &raw);
        }
        fault::notice("COM%d: pty %s", portNumber_, name);
        connection_ = std::move(master);
        announceLines_ = true;  // a pty has no modem lines: the cable is always in
        return true;
    }

    bool openDevice(std::string& error) {
        device_.emplace();
        if (device_->open(settings_.path, error)) return true;
        device_.reset();
        return false;
    }

    bool connected() const { return device_ ? device_->descriptor() >= 0 : connection_.valid(); }
    int streamDescriptor() const { return device_ ? device_->descriptor() : connection_.get(); }

    void acceptCaller() {
        net::Descriptor caller = net::acceptFrom(listener_);
        if (!caller.valid() || connection_.valid()) return;  // one cable at a time
        connection_ = std::move(caller);
        plugged();
    }

    void dial(Time now) {
        std::string error;
        connection_ = net::startConnect(endpoint_, error);
        connecting_ = connection_.valid();
        if (!connecting_) retryAt_ = now + kRetryInterval;
    }

    void settleConnect(Time now) {
        const net::ConnectResult result = net::connectResult(connection_);
        if (result == net::ConnectResult::kPending) return;
        connecting_ = false;
        if (result == net::ConnectResult::kConnected) {
            plugged();
        } else {
            connection_.reset();
            retryAt_ = now + kRetryInterval;
        }
    }

    void plugged() {
        if (std::exchange(hadConnection_, true)) dropDepartures();
        ++end_.counters().connections;
        framing_.reset();
        outgoing_.clear();
        sentOutputs_.reset();
        end_.setModemInputs(settings_.dosbox ? msr::kDcd : kCableLines);
    }

    void hangUp(Time now) {
        if (device_) {
            fault::warn("COM%d: %s failed", portNumber_, conf::shown(settings_.path).c_str());
            device_.reset();
        }
        connection_.reset();
        end_.counters().droppedAtHangUp += outgoing_.size();
        outgoing_.clear();
        dropDepartures();
        end_.setModemInputs(0);
        retryAt_ = now + kRetryInterval;
        if (settings_.kind == LineKind::kPty) fault::warn("COM%d: the pty failed", portNumber_);
    }

    void dropDepartures() {
        end_.counters().droppedAtHangUp += end_.departures().size();
        end_.departures().clear();
    }

    // A pty or a device is no socket: plain reads and writes, non-blocking.
    bool socketLine() const { return settings_.kind == LineKind::kListen || settings_.kind == LineKind::kConnect; }
    std::optional<std::size_t> readSome(std::span<std::uint8_t> buffer) {
        if (socketLine()) return net::receiveSome(connection_, buffer);
        const ssize_t count = ::read(streamDescriptor(), buffer.data(), buffer.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        return errno == EAGAIN || errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    }
    std::optional<std::size_t> writeSome(std::span<const std::uint8_t> bytes) {
        if (socketLine()) return net::sendSome(connection_, bytes);
        const ssize_t count = ::write(streamDescriptor(), bytes.data(), bytes.size());
        if (count >= 0) return static_cast<std::size_t>(count);
        return errno == EAGAIN || errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
    }

    bool outputsChanged() const {
        if (!settings_.dosbox) return false;
        return !sentOutputs_ || *sentOutputs_ != currentOutputs();
    }
    std::uint8_t currentOutputs() const {
        return static_cast<std::uint8_t>(end_.modemOutputs() | (end_.breakOn() ? lcr::kBreak : 0));
    }

    bool receive() {
        std::array<std::uint8_t, 1024> buffer;
        ByteRing& arrivals = end_.arrivals();
        const std::size_t room = std::min(buffer.size(), ByteRing::capacity() - arrivals.size());
        if (room == 0) return true;
        const auto count = readSome(std::span(buffer.data(), room));
        if (!count) return false;
        end_.counters().hostRead += *count;
        for (std::size_t i = 0; i < *count; ++i) {
            if (!settings_.dosbox) {
                arrivals.push(buffer[i]);
                continue;
            }
            bool breakStarted = false;
            if (const auto byte = framing_.decode(buffer[i], breakStarted)) arrivals.push(*byte);
            if (breakStarted && !end_.receiveBreak()) ++end_.counters().arrivalsRefused;
            if (framing_.stateKnown()) {
                const auto& peer = framing_.peer();
                end_.setModemInputs(static_cast<std::uint8_t>(msr::kDcd | (peer.rts ? msr::kCts : 0) |
                                                              (peer.dtr ? msr::kDsr : 0)));
            }
        }
        return true;
    }

    bool send() {
        // Bytes that left the chip go before a line-state change seen now: they left first.
        // The queue for the host is bounded: beyond it the bytes wait in the ring, and then
        // the chip's transmitter waits, so a peer that does not read slows the program down.
        while (outgoing_.size() < kOutgoingLimit) {
            const auto byte = end_.departures().pop();
            if (!byte) break;
            if (settings_.dosbox) DosboxFraming::encodeData(*byte, outgoing_);
            else outgoing_.push_back(*byte);
        }
        if (outputsChanged()) {
            const std::uint8_t outputs = currentOutputs();
            DosboxFraming::encodeState(outputs & mcr::kRts, outputs & mcr::kDtr, outputs & lcr::kBreak, outgoing_);
            sentOutputs_ = outputs;
        }
        if (outgoing_.empty()) return true;
        const auto sent = writeSome(outgoing_);
        if (!sent) return false;
        end_.counters().hostWritten += *sent;
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(*sent));
        return true;
    }

    LineSettings settings_;
    LineEnd& end_;
    int portNumber_;
    net::Endpoint endpoint_;
    net::Descriptor listener_;
    net::Descriptor connection_;
    net::Descriptor heldSlave_;
    std::optional<HostDevice> device_;
    bool connecting_ = false;
    bool announceLines_ = false;  // open() runs under the port's lock: lines wait for serve()
    bool hadConnection_ = false;  // a cable was plugged in once (and may have been pulled)
    Time retryAt_{};
    std::size_t listenerIndex_ = 0;
    std::size_t connectionIndex_ = 0;
    std::vector<std::uint8_t> outgoing_;
    std::optional<std::uint8_t> sentOutputs_;
    DosboxFraming framing_;
};

}  // namespace

std::unique_ptr<LineBackend> makeStreamBackend(const LineSettings& settings, LineEnd& end, int portNumber) {
    return std::make_unique<StreamBackend>(settings, end, portNumber);
}

std::unique_ptr<LineBackend> makeDeviceBackend(const LineSettings& settings, LineEnd& end, int portNumber) {
    return std::make_unique<StreamBackend>(settings, end, portNumber);
}

}  // namespace pc::serial
