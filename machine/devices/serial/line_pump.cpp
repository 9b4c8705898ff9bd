#include "machine/devices/serial/line_pump.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace pc::serial {
namespace {

// The most bytes queued for the host beyond the departures ring (twice a ring, framed).
// Beyond it the bytes wait in the ring, and then the chip's transmitter waits, so a peer
// that does not read slows the program down instead of filling memory.
constexpr std::size_t kOutgoingLimit = 2 * ByteRing::capacity();

}  // namespace

void LinePump::connect(const net::Descriptor& descriptor) {
    std::lock_guard guard(sendLock_);
    if (std::exchange(hadConnection_, true)) dropDepartures();
    connection_ = &descriptor;
    ++end_.counters().connections;
    framing_.reset();
    outgoing_.clear();
    sentOutputs_.reset();
}

void LinePump::disconnect() {
    std::lock_guard guard(sendLock_);
    connection_ = nullptr;
    end_.counters().droppedAtHangUp += outgoing_.size();
    outgoing_.clear();
    dropDepartures();
}

void LinePump::holdOrDrop() {
    std::lock_guard guard(sendLock_);
    if (hadConnection_) dropDepartures();
}

void LinePump::dropDepartures() {
    end_.counters().droppedAtHangUp += end_.departures().size();
    end_.departures().clear();
}

short LinePump::events() const {
    std::lock_guard guard(sendLock_);
    short events = 0;
    if (!end_.arrivals().full()) events |= POLLIN;
    if (!outgoing_.empty() || !end_.departures().empty() || outputsChanged()) events |= POLLOUT;
    return events;
}

bool LinePump::move() {
    if (!receive()) return false;
    std::lock_guard guard(sendLock_);
    return send();
}

bool LinePump::sendFromCaller() {
    // The caller may be an interrupt handler that interrupted the program anywhere, inside
    // the allocator too, which the line's thread may be waiting for while it holds the
    // sending side: never wait for it. The line's thread sends what is left after a kick.
    std::unique_lock guard(sendLock_, std::try_to_lock);
    if (!guard.owns_lock()) return false;
    if (connection_ == nullptr) return false;  // the line's thread holds or drops them
    // A failed send is the line's thread's to see (it polls the connection and unplugs).
    return send() && outgoing_.empty() && end_.departures().empty();
}

void LinePump::drain() {
    std::lock_guard guard(sendLock_);
    if (!connected()) return;
    const std::size_t queued = outgoing_.size() + end_.departures().size();
    const Time deadline = Clock::now() + drainLimit(queued, end_.byteTime());
    while (!outgoing_.empty() || !end_.departures().empty()) {
        if (!send() || Clock::now() >= deadline) return;
        if (outgoing_.empty()) continue;
        pollfd writable{connection_->get(), POLLOUT, 0};
        ::poll(&writable, 1, 10);
    }
}

std::optional<std::size_t> LinePump::readSome(std::span<std::uint8_t> buffer) {
    if (transfer_ == Transfer::kSocket) return net::receiveSome(*connection_, buffer);
    const ssize_t count = ::read(connection_->get(), buffer.data(), buffer.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    return errno == EAGAIN || errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
}

std::optional<std::size_t> LinePump::writeSome(std::span<const std::uint8_t> bytes) {
    if (transfer_ == Transfer::kSocket) return net::sendSome(*connection_, bytes);
    const ssize_t count = ::write(connection_->get(), bytes.data(), bytes.size());
    if (count >= 0) return static_cast<std::size_t>(count);
    return errno == EAGAIN || errno == EINTR ? std::optional<std::size_t>(0) : std::nullopt;
}

bool LinePump::receive() {
    std::array<std::uint8_t, 1024> buffer;
    ByteRing& arrivals = end_.arrivals();
    const std::size_t room = std::min(buffer.size(), ByteRing::capacity() - arrivals.size());
    if (room == 0) return true;
    const auto count = readSome(std::span(buffer.data(), room));
    if (!count) return false;
    end_.counters().hostRead += *count;
    if (*count > 0) ++end_.counters().hostReads;
    for (std::size_t i = 0; i < *count; ++i) {
        if (!dosbox_) {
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

bool LinePump::outputsChanged() const {
    if (!dosbox_) return false;
    return !sentOutputs_ || *sentOutputs_ != currentOutputs();
}

std::uint8_t LinePump::currentOutputs() const {
    return static_cast<std::uint8_t>(end_.modemOutputs() | (end_.breakOn() ? lcr::kBreak : 0));
}

bool LinePump::send() {
    // Bytes that left the chip go before a line-state change seen now: they left first.
    while (outgoing_.size() < kOutgoingLimit) {
        const auto byte = end_.departures().pop();
        if (!byte) break;
        if (dosbox_)
            DosboxFraming::encodeData(*byte, outgoing_);
        else
            outgoing_.push_back(*byte);
    }
    if (outputsChanged()) {
        const std::uint8_t outputs = currentOutputs();
        DosboxFraming::encodeState(outputs & mcr::kRts, outputs & mcr::kDtr, outputs & lcr::kBreak,
                                   outgoing_);
        sentOutputs_ = outputs;
    }
    if (outgoing_.empty()) return true;
    const auto sent = writeSome(outgoing_);
    if (!sent) return false;
    end_.counters().hostWritten += *sent;
    if (*sent > 0) ++end_.counters().hostWrites;
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(*sent));
    return true;
}

}  // namespace pc::serial
