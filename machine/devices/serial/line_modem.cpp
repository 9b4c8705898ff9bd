// The modem line: the Hayes modem between the port and TCP. Dialling is a connect (the
// phone book names HOST:PORT for a number), a caller on the [modem] listen port rings, a
// refused connect is BUSY; the listener is open only while the modem is on hook and idle,
// so a modem in a call refuses further callers, who hear BUSY. What a caller sends before
// the call is answered waits in the connection and comes through after ATA.
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/devices/serial/modem.hpp"
#include "machine/net/tcp.hpp"

namespace pc::serial {
namespace {

// The most bytes queued for the far end of a call; beyond it the terminal's bytes wait.
constexpr std::size_t kOutgoingLimit = 2 * ByteRing::capacity();
// How often the port's thread looks for the answer of a host name lookup.
constexpr std::chrono::milliseconds kLookupPolling{5};

class ModemLine final : public LineBackend, private ModemSides {
public:
    ModemLine(const ModemSettings& settings, LineEnd& end)
        : settings_(settings), end_(end), modem_(*this, settings.phonebook) {}

    bool open(std::string& error) override {
        if (settings_.listenPort) {
            const auto endpoint = net::resolveEndpoint(settings_.listenAddress, *settings_.listenPort);
            if (!endpoint) {
                error = "[modem] listen: cannot resolve " + settings_.listenAddress;
                return false;
            }
            listenEndpoint_ = *endpoint;
        }
        // The phone book's host names are looked up now, before the line starts, so that
        // dialling one never blocks the port's thread.
        for (const auto& [number, target] : settings_.phonebook) {
            if (const auto endpoint = net::resolveEndpoint(target, 23)) resolved_[target] = *endpoint;
        }
        return true;  // power-on (lines, listener) waits for the first serve: open() is locked
    }

    void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) override {
        const auto bringForward = [&deadline](Time when) {
            if (!deadline || when < *deadline) deadline = when;
        };
        const bool terminalWaits = !end_.departures().empty() && outgoing_.size() < kOutgoingLimit;
        if (!started_ || pendingOutcome_ || terminalWaits) bringForward(Clock::now());
        if (const auto timer = modem_.nextDeadline()) bringForward(*timer);
        if (lookup_) bringForward(Clock::now() + kLookupPolling);
        listenerIndex_ = callIndex_ = 0;
        if (listener_.valid()) {
            listenerIndex_ = waits.size();
            waits.push_back(pollfd{listener_.get(), POLLIN, 0});
        }
        if (call_.valid()) {
            short events = dialing_ ? POLLOUT : 0;
            if (ringing()) {
                events = POLLRDHUP;  // only a caller who gives up; what it sends waits for ATA
            } else if (!dialing_) {
                if (!end_.arrivals().full()) events |= POLLIN;
                if (!outgoing_.empty()) events |= POLLOUT;
            }
            callIndex_ = waits.size();
            waits.push_back(pollfd{call_.get(), events, 0});
        }
    }

    void serve(const std::vector<pollfd>& waits, Time now) override {
        if (!started_) {
            started_ = true;
            modem_.start(now);
        }
        modem_.setTerminalRate(kBaseRate / (end_.divisor() == 0 ? 1u : end_.divisor()));
        modem_.setDtr((end_.modemOutputs() & mcr::kDtr) != 0);
        if (listenerIndex_ != 0 && waits[listenerIndex_].revents != 0) takeCaller(now);
        const short callEvents = callIndex_ != 0 ? waits[callIndex_].revents : 0;
        if (lookup_) settleLookup();
        if (dialing_ && callEvents != 0) settleDial(now);
        if (pendingOutcome_) modem_.dialed(*std::exchange(pendingOutcome_, std::nullopt), now);
        // The call's queue is bounded: beyond it the bytes wait in the ring, then the chip.
        while (outgoing_.size() < kOutgoingLimit) {
            const auto byte = end_.departures().pop();
            if (!byte) break;
            modem_.fromTerminal(*byte, now);
        }
        const bool gone = ringing() ? (callEvents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 : !pumpCall();
        if (call_.valid() && !dialing_ && gone) {
            call_.reset();
            modem_.remoteClosed(now);
        }
        modem_.tick(now);
    }

    // The program ends: what the modem queued for the far end is handed on within the
    // drain limit.
    void drain() override {
        if (!call_.valid() || dialing_) return;
        const Time deadline = Clock::now() + drainLimit(outgoing_.size(), end_.byteTime());
        while (call_.valid() && !outgoing_.empty()) {
            const auto sent = net::sendSome(call_, outgoing_);
            if (!sent) return;
            end_.counters().hostWritten += *sent;
            outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(*sent));
            if (outgoing_.empty() || Clock::now() >= deadline) return;
            pollfd writable{call_.get(), POLLOUT, 0};
            ::poll(&writable, 1, 10);
        }
    }

private:
    // ModemSides
    void toTerminal(std::string_view bytes) override {
        for (char c : bytes) {
            if (!end_.arrivals().push(static_cast<std::uint8_t>(c))) ++end_.counters().arrivalsRefused;
        }
    }
    void setTerminalLines(std::uint8_t lines) override { end_.setModemInputs(lines); }
    void dial(const std::string& hostAndPort) override {
        if (const auto known = resolved_.find(hostAndPort); known != resolved_.end()) {
            connectTo(known->second);
            return;
        }
        // An address typed in the dial string is looked up on a thread of its own; the
        // modem dials when the answer comes (the port's thread looks for it).
        lookup_ = std::make_shared<Lookup>();
        std::thread([lookup = lookup_, hostAndPort] {
            auto endpoint = net::resolveEndpoint(hostAndPort, 23);
            std::lock_guard guard(lookup->lock);
            lookup->endpoint = endpoint;
            lookup->done = true;
        }).detach();
        dialing_ = true;
    }

    void connectTo(const net::Endpoint& endpoint) {
        std::string error;
        call_ = net::startConnect(endpoint, error);
        dialing_ = call_.valid();
        if (!dialing_) pendingOutcome_ = DialOutcome::kFailed;  // told on the next wake-up
    }

    // A lookup that finished: dial its address, or fail the call.
    void settleLookup() {
        std::optional<net::Endpoint> endpoint;
        {
            std::lock_guard guard(lookup_->lock);
            if (!lookup_->done) return;
            endpoint = lookup_->endpoint;
        }
        lookup_.reset();
        dialing_ = false;
        if (endpoint)
            connectTo(*endpoint);
        else
            pendingOutcome_ = DialOutcome::kFailed;
    }
    // The caller's connection is already in call_; it may have ended since it rang.
    bool answerCall() override {
        if (!call_.valid()) return false;
        pollfd call{call_.get(), POLLRDHUP, 0};
        if (::poll(&call, 1, 0) < 0 || (call.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return true;
        call_.reset();
        return false;
    }
    void hangUp() override {
        if (call_.valid() && !dialing_ && !outgoing_.empty()) net::sendSome(call_, outgoing_);
        call_.reset();
        lookup_.reset();  // a lookup still running is forgotten; its thread ends on its own
        dialing_ = false;
        outgoing_.clear();
    }
    void toRemote(std::span<const std::uint8_t> bytes) override {
        if (call_.valid() && !dialing_) outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
    }
    void setAcceptingCalls(bool accepting) override {
        if (!accepting || !settings_.listenPort) {
            listener_.reset();
            return;
        }
        if (listener_.valid()) return;
        std::string error;
        listener_ = net::listenOn(listenEndpoint_, error);
        if (!listener_.valid() && !listenFailed_) {
            listenFailed_ = true;  // said once; the modem still dials out
            fault::warn("modem: %s; no incoming calls", conf::shown(error).c_str());
        }
    }

    void takeCaller(Time now) {
        net::Descriptor caller = net::acceptFrom(listener_);
        if (!caller.valid() || call_.valid()) return;
        ++end_.counters().connections;
        call_ = std::move(caller);
        modem_.incomingCall(now);
    }

    void settleDial(Time now) {
        const net::ConnectResult result = net::connectResult(call_);
        if (result == net::ConnectResult::kPending) return;
        dialing_ = false;
        if (result != net::ConnectResult::kConnected)
            call_.reset();
        else
            ++end_.counters().connections;
        modem_.dialed(result == net::ConnectResult::kConnected ? DialOutcome::kConnected
                      : result == net::ConnectResult::kRefused ? DialOutcome::kRefused
                                                               : DialOutcome::kFailed,
                      now);
    }

    bool ringing() const { return modem_.state() == Modem::State::kRinging; }

    // Moves a call's bytes both ways; false when the far end hung up.
    bool pumpCall() {
        if (!call_.valid() || dialing_) return true;
        std::uint8_t buffer[1024];
        const std::size_t room = std::min(sizeof buffer, ByteRing::capacity() - end_.arrivals().size());
        if (room > 0) {
            const auto count = net::receiveSome(call_, std::span(buffer, room));
            if (!count) return false;
            end_.counters().hostRead += *count;
            modem_.remoteData(std::span(buffer, *count));
        }
        if (!outgoing_.empty()) {
            const auto sent = net::sendSome(call_, outgoing_);
            if (!sent) return false;
            end_.counters().hostWritten += *sent;
            outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(*sent));
        }
        return true;
    }

    ModemSettings settings_;
    LineEnd& end_;
    Modem modem_;
    bool started_ = false;
    net::Endpoint listenEndpoint_;
    net::Descriptor listener_;
    bool listenFailed_ = false;
    net::Descriptor call_;
    bool dialing_ = false;
    std::optional<DialOutcome> pendingOutcome_;
    struct Lookup {
        std::mutex lock;
        std::optional<net::Endpoint> endpoint;
        bool done = false;
    };
    std::shared_ptr<Lookup> lookup_;                 // a typed address being looked up
    std::map<std::string, net::Endpoint> resolved_;  // the phone book's addresses
    std::vector<std::uint8_t> outgoing_;
    std::size_t listenerIndex_ = 0;
    std::size_t callIndex_ = 0;
};

}  // namespace

std::unique_ptr<LineBackend> makeModemLine(const ModemSettings& settings, LineEnd& end) {
    return std::make_unique<ModemLine>(settings, end);
}

}  // namespace pc::serial
