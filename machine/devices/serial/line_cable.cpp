// A null-modem cable over TCP, optionally in DOSBox's framing: the listening end waits for
// the other machine (one cable at a time, a new one after a disconnect), the connecting end
// calls it and calls again while nobody listens or after a disconnect, so that the two
// machines may start in any order.
#include <utility>

#include "machine/devices/serial/line.hpp"
#include "machine/devices/serial/line_pump.hpp"
#include "machine/net/tcp.hpp"

namespace pc::serial {
namespace {

constexpr std::chrono::milliseconds kRetryInterval{250};
constexpr std::uint8_t kCableLines = msr::kCts | msr::kDsr | msr::kDcd;

// What both ends share: the pump on the connection, and the modem lines that follow it.
class CableLine : public LineBackend {
public:
    CableLine(const LineSettings& settings, LineEnd& end)
        : settings_(settings), end_(end), pump_(end, LinePump::Transfer::kSocket, settings.dosbox) {}

    void drain() override { pump_.drain(); }
    bool sendFromCaller() override { return pump_.sendFromCaller(); }

protected:
    bool resolve(std::string& error) {
        const auto endpoint =
            net::resolveEndpoint(settings_.host + ":" + std::to_string(settings_.port), settings_.port);
        if (!endpoint) {
            error = "cannot resolve " + settings_.host;
            return false;
        }
        endpoint_ = *endpoint;
        return true;
    }

    void addConnection(std::vector<pollfd>& waits) const {
        if (pump_.connected()) waits.push_back(pollfd{connection_.get(), pump_.events(), 0});
    }

    // Moves bytes on the connection; false when there is none (the caller waits for one).
    bool serveConnection(Time now) {
        if (!pump_.connected()) {
            pump_.holdOrDrop();
            return false;
        }
        if (!pump_.move()) unplugged(now);
        return true;
    }

    void plugged(net::Descriptor connection) {
        connection_ = std::move(connection);
        pump_.connect(connection_);
        end_.setModemInputs(settings_.dosbox ? msr::kDcd : kCableLines);
    }

    virtual void unplugged(Time now) {
        (void)now;
        pump_.disconnect();
        connection_.reset();
        end_.setModemInputs(0);
    }

    LineSettings settings_;
    LineEnd& end_;
    LinePump pump_;
    net::Endpoint endpoint_;
    net::Descriptor connection_;
};

class ListenLine final : public CableLine {
public:
    using CableLine::CableLine;

    bool open(std::string& error) override {
        if (!resolve(error)) return false;
        listener_ = net::listenOn(endpoint_, error);
        return listener_.valid();
    }

    void prepare(std::vector<pollfd>& waits, std::optional<Time>&) override {
        listenerIndex_ = waits.size();
        waits.push_back(pollfd{listener_.get(), POLLIN, 0});
        addConnection(waits);
    }

    void serve(const std::vector<pollfd>& waits, Time now) override {
        if (waits[listenerIndex_].revents != 0) acceptCaller();
        serveConnection(now);
    }

private:
    void acceptCaller() {
        net::Descriptor caller = net::acceptFrom(listener_);
        if (!caller.valid() || pump_.connected()) return;  // one cable at a time
        plugged(std::move(caller));
    }

    net::Descriptor listener_;
    std::size_t listenerIndex_ = 0;
};

class ConnectLine final : public CableLine {
public:
    using CableLine::CableLine;

    bool open(std::string& error) override { return resolve(error); }  // calls on the first wake-up

    void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) override {
        if (dialing_.valid()) {
            dialIndex_ = waits.size();
            waits.push_back(pollfd{dialing_.get(), POLLOUT, 0});
        } else if (!pump_.connected() && (!deadline || retryAt_ < *deadline)) {
            deadline = retryAt_;
        }
        addConnection(waits);
    }

    void serve(const std::vector<pollfd>& waits, Time now) override {
        if (dialing_.valid()) {
            if (waits[dialIndex_].revents != 0) settleCall(now);
            return;
        }
        if (!serveConnection(now) && now >= retryAt_) call(now);
    }

private:
    void call(Time now) {
        std::string error;
        dialing_ = net::startConnect(endpoint_, error);
        if (!dialing_.valid()) retryAt_ = now + kRetryInterval;
    }

    void settleCall(Time now) {
        const net::ConnectResult result = net::connectResult(dialing_);
        if (result == net::ConnectResult::kPending) return;
        net::Descriptor call = std::move(dialing_);
        if (result == net::ConnectResult::kConnected)
            plugged(std::move(call));
        else
            retryAt_ = now + kRetryInterval;
    }

    void unplugged(Time now) override {
        CableLine::unplugged(now);
        retryAt_ = now + kRetryInterval;
    }

    net::Descriptor dialing_;
    std::size_t dialIndex_ = 0;
    Time retryAt_{};
};

}  // namespace

std::unique_ptr<LineBackend> makeListenLine(const LineSettings& settings, LineEnd& end) {
    return std::make_unique<ListenLine>(settings, end);
}

std::unique_ptr<LineBackend> makeConnectLine(const LineSettings& settings, LineEnd& end) {
    return std::make_unique<ConnectLine>(settings, end);
}

}  // namespace pc::serial
