/*
 * Moves packets between a program's ECBs and a backend. Sends run in the caller's thread, while a
 * network thread polls for stop requests, newly scheduled events and incoming datagrams, then
 * completes whatever is due. Incoming packets and local copies of sent ones meet in deliver, which
 * fills the oldest listener of the destination socket. The socket table, events and counters
 * belong to lock_, the backend to backendLock_; where both are needed, lock_ comes first. start
 * must succeed before packets can flow, and stop cancels what is still pending.
 */
#include "machine/ipx/ipx_station.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "machine/core/clock.hpp"
#include "machine/core/session.hpp"

namespace pc::ipx {
namespace {

constexpr int kTickIntervalMilliseconds = 1000;

// Either address is enough: a packet whose header names one node but whose immediate address is
// broadcast is offered to local listeners as well.
bool isLocalBroadcast(const Ecb& ecb, const HeaderReader& header) {
    return ecb.immediateAddress() == kBroadcastNode || header.destinationNode() == kBroadcastNode;
}

}  // namespace

BriefLock::BriefLock() {
    pthread_mutexattr_t attributes;
    ::pthread_mutexattr_init(&attributes);
    ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    ::pthread_mutex_init(&mutex_, &attributes);
    ::pthread_mutexattr_destroy(&attributes);
}

BriefLock::~BriefLock() { ::pthread_mutex_destroy(&mutex_); }

// The mutex is not recursive: a thread that locks it twice blocks itself. Methods that run with
// the lock held therefore must not call the public ones that take it.
void BriefLock::lock() { ::pthread_mutex_lock(&mutex_); }

void BriefLock::unlock() { ::pthread_mutex_unlock(&mutex_); }

bool BriefLock::try_lock() { return ::pthread_mutex_trylock(&mutex_) == 0; }

Station::Station(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Station::~Station() { stop(); }

bool Station::start(std::string& error) {
    if (!backend_->connect(error)) return false;
    // Read only after connect, since the tunnel backend learns its node from the server's answer.
    // Both values are set before the thread starts and are not changed afterwards, so they are
    // read without the lock.
    node_ = backend_->node();
    network_ = backend_->network();
    wakeDescriptor_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeDescriptor_.valid()) {
        error = "cannot create the IPX wake-up descriptor";
        return false;
    }
    networkThread_.start([this](int stopDescriptor) { networkLoop(stopDescriptor); });
    return true;
}

// The thread is stopped before its wake-up descriptor is closed, because the loop polls that
// descriptor. A normal shutdown comes here twice, directly and through the destructor; the second
// pass finds no listeners or events left to cancel.
void Station::stop() {
    networkThread_.stop();
    wakeDescriptor_.reset();
    std::lock_guard guard(lock_);
    cancelListeners(sockets_.closeAll());
    for (const PendingEvent& event : std::exchange(events_, {}))
        if (const auto ecb = Ecb::at(event.ecb)) ecb->complete(kCompletionCancelled);
}

OpenResult Station::openSocket(std::uint16_t& socket) {
    std::lock_guard guard(lock_);
    return sockets_.open(socket);
}

void Station::closeSocket(std::uint16_t socket) {
    std::lock_guard guard(lock_);
    cancelListeners(sockets_.close(socket));
}

bool Station::listen(const Ecb& ecb) {
    std::lock_guard guard(lock_);
    // An ECB posted twice is queued once, so it is never filled twice.
    sockets_.removeListener(ecb.pointer());
    if (!sockets_.addListener(ecb.socket(), ecb.pointer())) {
        ecb.refuse(kCompletionFailed);
        return false;
    }
    // Set while the lock is still held, so no packet can complete the ECB between queueing and
    // marking; otherwise this store could overwrite the completion and the ECB would look busy for
    // good.
    ecb.setInUse(kInUseListening);
    return true;
}

void Station::send(const Ecb& ecb) {
    std::vector<std::uint8_t> packet;
    // A packet that cannot be gathered, is shorter than a header or exceeds the send limit ends
    // here, before its header is touched or anything is sent.
    if (!ecb.gather(packet) || packet.size() < kHeaderSize || packet.size() > kMaxSentPacket) {
        ecb.complete(kCompletionOverflow);
        return;
    }
    HeaderWriter header(packet.data());
    header.setChecksum(0xFFFF);
    header.setLength(static_cast<std::uint16_t>(packet.size()));
    header.setTransportControl(0);
    header.setSourceNetwork(network_);
    header.setSourceNode(node_);
    header.setSourceSocket(ecb.socket());
    // The program sees the header as IPX completed it.
    ecb.scatter(std::span(packet).first(kHeaderSize));
    ecb.setInUse(kInUseSending);
    // The packet leaves here, in the caller's thread: waking the network thread for it would
    // cost a thread wake-up per packet. Local listeners get their copy first, as the packet
    // would reach them before it reached the wire.
    const HeaderReader sent(packet.data());
    // A packet to the station's own node is only delivered locally and does not count as sent; a
    // broadcast is delivered locally and transmitted too.
    const bool toSelf = sent.destinationNode() == node_;
    if (toSelf || isLocalBroadcast(ecb, sent)) {
        std::lock_guard guard(lock_);
        deliver(packet);
    }
    if (!toSelf) {
        // Transmitted without lock_, so the network thread can go on with listens and events
        // during the system call. The lock is taken afterwards just for the counter.
        transmit(packet);
        std::lock_guard guard(lock_);
        ++statistics_.sent;
    }
    // Only this program looks at its ECB, and it is running: no one needs waking for it.
    ecb.complete(kCompletionOk);
}

void Station::scheduleEvent(const Ecb& ecb, std::uint16_t ticks) {
    std::lock_guard guard(lock_);
    // Scheduling an ECB again replaces its earlier event, so it fires once, at the new time.
    std::erase_if(events_, [&ecb](const PendingEvent& event) { return event.ecb == ecb.pointer(); });
    events_.push_back(PendingEvent{std::chrono::steady_clock::now() + ticks * pc::kBiosTick, ecb.pointer()});
    ecb.setInUse(kInUseEventCounting);
    // The network thread may be in a poll of up to a second, computed before this event existed;
    // without the wake-up a shorter event would fire late.
    wake();
}

bool Station::cancel(const Ecb& ecb) {
    std::lock_guard guard(lock_);
    const bool wasListening = sockets_.removeListener(ecb.pointer());
    // Both removals run whatever the first one found, so no reference to the ECB stays behind, and
    // it is completed once.
    const bool wasCounting =
        std::erase_if(events_, [&ecb](const PendingEvent& event) { return event.ecb == ecb.pointer(); }) > 0;
    if (!wasListening && !wasCounting) return false;
    ecb.complete(kCompletionCancelled);
    return true;
}

Statistics Station::statistics() const {
    std::lock_guard guard(lock_);
    return statistics_;
}

void Station::cancelListeners(const std::vector<FarPtr>& listeners) {
    for (const FarPtr pointer : listeners)
        if (const auto ecb = Ecb::at(pointer)) ecb->complete(kCompletionCancelled);
}

void Station::wake() {
    // Writes add up in the eventfd counter, so several wake-ups before the thread runs are cleared
    // by a single read.
    const std::uint64_t one = 1;
    if (wakeDescriptor_.valid()) [[maybe_unused]]
        auto ignored = ::write(wakeDescriptor_.get(), &one, sizeof one);
}

void Station::drainWakeups() {
    std::uint64_t count = 0;
    [[maybe_unused]] auto ignored = ::read(wakeDescriptor_.get(), &count, sizeof count);
}

int Station::millisecondsToNextEvent() {
    std::lock_guard guard(lock_);
    if (events_.empty()) return kTickIntervalMilliseconds;
    const auto next = std::min_element(events_.begin(), events_.end(),
                                       [](const auto& a, const auto& b) { return a.due < b.due; });
    // Rounded up, so 0.4 ms left waits 1 ms instead of polling with 0 again and again. An overdue
    // event gives 0, and 2500 ms left gives 1000, which keeps the backend's tick running.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(next->due - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, kTickIntervalMilliseconds));
}

void Station::networkLoop(int stopDescriptor) {
    for (;;) {
        std::array<pollfd, 3> waiting{pollfd{stopDescriptor, POLLIN, 0},
                                      pollfd{wakeDescriptor_.get(), POLLIN, 0},
                                      pollfd{backend_->descriptor(), POLLIN, 0}};
        ::poll(waiting.data(), waiting.size(), millisecondsToNextEvent());
        // Stop is looked at first, so nothing more is received or fired once it is requested.
        if (waiting[0].revents != 0) return;
        if (waiting[1].revents != 0) drainWakeups();
        if (waiting[2].revents != 0) receiveWaiting();
        fireDueEvents();
        std::lock_guard guard(backendLock_);
        backend_->tick(std::chrono::steady_clock::now());
    }
}

void Station::fireDueEvents() {
    std::lock_guard guard(lock_);
    const auto now = std::chrono::steady_clock::now();
    // Events still waiting move to the front and due ones to the back, where they are completed
    // and cut off in one piece. The order among them is not kept.
    const auto due =
        std::partition(events_.begin(), events_.end(), [now](const auto& e) { return e.due > now; });
    for (auto event = due; event != events_.end(); ++event)
        if (const auto ecb = Ecb::at(event->ecb)) ecb->complete(kCompletionOk);
    if (due != events_.end()) session::notifyActivity();
    events_.erase(due, events_.end());
}

void Station::receiveWaiting() {
    // The extra byte exposes oversized datagrams: one over the limit reports a size above
    // kMaxReceivedPacket instead of passing as a full-length packet.
    std::array<std::uint8_t, kMaxReceivedPacket + 1> buffer;
    for (;;) {
        std::unique_lock backend(backendLock_);
        const auto size = backend_->receive(buffer);
        // Released before lock_ is taken. Holding it would reverse the order used by answerPing,
        // which transmits under lock_, and the two threads could deadlock.
        backend.unlock();
        if (!size) return;
        std::lock_guard guard(lock_);
        ++statistics_.received;
        if (*size > kMaxReceivedPacket) {
            ++statistics_.droppedMalformed;
            continue;
        }
        handleDatagram(std::span(buffer).first(*size));
    }
}

// Called with the lock held.
void Station::handleDatagram(std::span<const std::uint8_t> datagram) {
    if (checkDatagram(datagram) != DatagramFault::kNone) {
        ++statistics_.droppedMalformed;
        return;
    }
    const HeaderReader header(datagram.data());
    const NodeAddress destination = header.destinationNode();
    // Own packets that come back (the lan backend's socket filter keeps its own from waking
    // this thread) were delivered locally at send time.
    if (header.sourceNode() == node_) return;
    if (destination != node_ && destination != kBroadcastNode) return;
    // Control packets stop here even if a program has that socket open: broadcasts are answered as
    // pings, those for this node are dropped uncounted.
    if (header.destinationSocket() == kControlSocket) {
        if (destination == kBroadcastNode) answerPing(header.sourceNode());
        return;
    }
    deliver(datagram);
}

// Called with the lock held: answers a DOSBox ping the way DOSBox stations do.
void Station::answerPing(const NodeAddress& asker) {
    transmit(controlPacket({.destinationNode = asker, .sourceNetwork = network_, .sourceNode = node_}));
    ++statistics_.pingsAnswered;
}

void Station::transmit(std::span<const std::uint8_t> packet) {
    std::lock_guard guard(backendLock_);
    backend_->transmit(packet);
}

// Called with the lock held: the packet goes to the first-posted listener of its socket.
void Station::deliver(std::span<const std::uint8_t> packet) {
    const HeaderReader header(packet.data());
    // The listener leaves its queue before its ECB is looked up, so an address that yields no ECB
    // is used up and the packet counts as dropped.
    const auto listener = sockets_.takeListener(header.destinationSocket());
    const auto ecb = listener ? Ecb::at(*listener) : std::nullopt;
    if (!ecb) {
        ++statistics_.droppedNoListener;
        return;
    }
    const bool fits = ecb->scatter(packet);
    // Written before complete, because after that the program may reuse the ECB at once. A packet
    // too big for the ECB still counts as delivered, with the overflow code as its result.
    ecb->setImmediateAddress(header.sourceNode());
    ecb->complete(fits ? kCompletionOk : kCompletionOverflow);
    ++statistics_.delivered;
    session::notifyActivity();
}

}  // namespace pc::ipx
