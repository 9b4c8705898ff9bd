// The one mover between a COM port's rings and a host byte stream (a socket, a pty, a
// device): received bytes go into the arrivals ring while it has room, departures go out
// through a bounded queue, in DOSBox's framing when the cable speaks it. Each line kind
// brings its own descriptor and says when a connection begins and ends. Internal.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "machine/devices/serial/dosbox_framing.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/net/tcp.hpp"

namespace pc::serial {

class LinePump {
public:
    // How bytes cross the descriptor: send/recv on a socket, read/write on a pty or device.
    enum class Transfer { kSocket, kFile };

    LinePump(LineEnd& end, Transfer transfer, bool dosbox)
        : end_(end), transfer_(transfer), dosbox_(dosbox) {}

    // A connection begins on `descriptor`, which the line owns and keeps open until it calls
    // disconnect(). The framing starts afresh; what the program sent after an earlier
    // connection ended never reaches this one.
    void connect(const net::Descriptor& descriptor);
    // The connection ended: what was queued for it goes with it (counted).
    void disconnect();
    bool connected() const { return connection_ != nullptr; }

    // The poll events the connection waits for now.
    short events() const;
    // Moves bytes both ways after a wake-up; false when the connection failed or ended.
    bool move();
    // While no connection is up: what the program sends after one ended belongs to it and
    // is dropped, as on an unplugged cable; before the first it waits, so that a program
    // may start before its peer.
    void holdOrDrop();
    // The program ends: what is queued is handed on if the far side takes it within the
    // drain limit.
    void drain();
    // Sends what left the chip from the caller's thread, which is not the line's (an unpaced
    // line's writer); true when nothing is left queued for the host afterwards. Never waits:
    // false, with everything left to the line's thread, while that thread is sending.
    bool sendFromCaller();

private:
    std::optional<std::size_t> readSome(std::span<std::uint8_t> buffer);
    std::optional<std::size_t> writeSome(std::span<const std::uint8_t> bytes);
    bool receive();
    bool send();
    void dropDepartures();
    bool outputsChanged() const;
    std::uint8_t currentOutputs() const;

    LineEnd& end_;
    const Transfer transfer_;
    // The sending side (the departures ring's consumer, the outgoing queue and the
    // connection) is used by the line's thread and by a writer sending from its own thread,
    // one at a time. The receiving side is the line's thread's alone.
    mutable std::mutex sendLock_;
    const bool dosbox_;
    const net::Descriptor* connection_ = nullptr;
    bool hadConnection_ = false;
    std::vector<std::uint8_t> outgoing_;
    std::optional<std::uint8_t> sentOutputs_;  // our line state as the DOSBox peer knows it
    DosboxFraming framing_;
};

}  // namespace pc::serial
