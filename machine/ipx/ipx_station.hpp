// One IPX station: the socket table, the listening and event ECBs, and the network thread
// that receives packets and completes listens and events. A send leaves the host socket in
// the calling thread and its ECB is complete when the call returns, so a send wakes no other
// thread. Program calls (INT 7Ah, on the main thread) and the network thread share the
// station under one lock, and the backend under a second one; a program sees completion only
// through the in-use flags, which are stored last, with release order.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/core/backend_thread.hpp"
#include "machine/core/unique_fd.hpp"
#include "machine/ipx/ipx_backend.hpp"
#include "machine/ipx/ipx_ecb.hpp"
#include "machine/ipx/ipx_sockets.hpp"
#include "machine/ipx/ipx_statistics.hpp"

namespace pc::ipx {

// A mutex that spins a little before it sleeps: the station's locks are held for a system
// call at most (a send, a receive), so a thread that finds one taken usually has it a few
// microseconds later, and sleeping would cost both threads a wake-up. The spin is glibc's
// adaptive one, bounded to some hundred rounds.
class BriefLock {
public:
    BriefLock();
    ~BriefLock();
    BriefLock(const BriefLock&) = delete;
    BriefLock& operator=(const BriefLock&) = delete;
    void lock();
    void unlock();
    bool try_lock();

private:
    pthread_mutex_t mutex_;
};

class Station {
public:
    explicit Station(std::unique_ptr<Backend> backend);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Connects the backend and starts the network thread.
    bool start(std::string& error);
    // Stops the network thread and closes every socket (pending listens are cancelled).
    void stop();

    NodeAddress node() const { return node_; }
    NetworkNumber network() const { return network_; }

    OpenResult openSocket(std::uint16_t& socket);
    void closeSocket(std::uint16_t socket);
    // False (and the ECB completed with FFh) when its socket is not open.
    bool listen(const Ecb& ecb);
    void send(const Ecb& ecb);
    void scheduleEvent(const Ecb& ecb, std::uint16_t ticks);
    // False when the ECB is neither listening nor waiting for its event.
    bool cancel(const Ecb& ecb);

    Statistics statistics() const;

private:
    struct PendingEvent {
        std::chrono::steady_clock::time_point due;
        FarPtr ecb;
    };

    void networkLoop(int stopDescriptor);
    int millisecondsToNextEvent();
    void wake();
    void drainWakeups();
    void fireDueEvents();
    void receiveWaiting();
    void handleDatagram(std::span<const std::uint8_t> datagram);
    void answerPing(const NodeAddress& asker);
    void transmit(std::span<const std::uint8_t> packet);
    void deliver(std::span<const std::uint8_t> packet);
    void cancelListeners(const std::vector<FarPtr>& listeners);

    std::unique_ptr<Backend> backend_;
    NodeAddress node_{};
    NetworkNumber network_{};

    mutable BriefLock lock_;
    // The backend is used by one thread at a time: the caller's sends and the network
    // thread's receives, answers and keep-alives. Taken after lock_ when both are held.
    BriefLock backendLock_;
    SocketTable sockets_;
    std::vector<PendingEvent> events_;
    Statistics statistics_;

    UniqueFd wakeDescriptor_;  // the main thread's "events scheduled"
    BackendThread networkThread_;
};

}  // namespace pc::ipx
