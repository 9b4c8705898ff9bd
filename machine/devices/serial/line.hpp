// What a COM port's line is on the host (a TCP cable, a pty, a device, a modem), behind one
// small interface that the port's backend thread drives. Internal.
#pragma once

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/spsc_ring.hpp"
#include "machine/devices/serial/serial_settings.hpp"
#include "machine/devices/serial/uart.hpp"

namespace pc::serial {

using ByteRing = SpscRing<std::uint8_t, 4096>;

// What crossed the host side of a line, for `[comN] counters = on`. Written by the line's
// thread only, read when the thread has stopped.
struct LineCounters {
    std::uint64_t hostRead = 0;         // bytes read from the socket, pty or device
    std::uint64_t hostWritten = 0;      // bytes written to it
    std::uint64_t arrivalsRefused = 0;  // bytes lost to a full arrivals ring
    std::uint64_t connections = 0;      // cables plugged in, calls connected
    std::uint64_t droppedAtHangUp = 0;  // bytes of a connection that ended before they moved
    std::uint64_t hostReads = 0;        // calls that read bytes from the host's side
    std::uint64_t hostWrites = 0;       // calls that wrote bytes to it
};

// The port as its line backend sees it. Rings: the backend pushes `arrivals` and pops
// `departures`; the chip takes and gives bytes at the line's pace on the other side.
class LineEnd {
public:
    virtual ~LineEnd() = default;
    virtual ByteRing& arrivals() = 0;
    virtual ByteRing& departures() = 0;
    virtual void setModemInputs(std::uint8_t lines) = 0;  // msr::kCts | kDsr | kRi | kDcd
    // A break from the line: it takes its place after the bytes already in `arrivals`.
    // False when there is no room for it yet.
    virtual bool receiveBreak() = 0;
    virtual LineCounters& counters() = 0;
    virtual std::uint8_t modemOutputs() const = 0;  // mcr::kDtr | kRts
    virtual bool breakOn() const = 0;
    virtual std::uint16_t divisor() const = 0;
    virtual std::uint8_t lineControl() const = 0;
    // One character's time on the line at the program's rate and format.
    virtual std::chrono::nanoseconds byteTime() const = 0;
};

// How long closing a line waits for bytes still on their way to the host's side: a few byte
// times for each at the program's rate, at most about 2 s, as the program's own driver
// waits for its transmit ring before it gives the port back. A line that cannot move (a
// peer that does not read) thus holds the program's end only briefly.
inline std::chrono::nanoseconds drainLimit(std::size_t queued, std::chrono::nanoseconds byteTime) {
    constexpr std::size_t kByteTimesEach = 4;
    constexpr std::chrono::nanoseconds kCap = std::chrono::seconds(2);
    if (byteTime <= std::chrono::nanoseconds{0} || queued == 0) return std::chrono::nanoseconds{0};
    if (static_cast<std::size_t>(kCap / byteTime) / kByteTimesEach <= queued) return kCap;
    return byteTime * static_cast<std::int64_t>(kByteTimesEach * queued);
}

class LineBackend {
public:
    virtual ~LineBackend() = default;

    // Opens what the line needs on the host; false with the reason when it cannot. Runs
    // under the port's lock: it must not call back into the LineEnd.
    virtual bool open(std::string& error) = 0;

    // Adds the descriptors the thread waits on (after the thread's own) and may bring the
    // deadline of the next wake-up forward.
    virtual void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) = 0;

    // Moves bytes and line states after a wake-up: `waits` as prepared, with their events.
    virtual void serve(const std::vector<pollfd>& waits, Time now) = 0;

    // The program ends: bytes that already left the chip are on the wire, so they are
    // handed on if the far side takes them within a moment. Runs after the thread stopped.
    virtual void drain() {}

    // Hands what left the chip to the host from the calling thread (the program's, on an
    // unpaced line), so that the line's thread need not be woken for it; true when nothing
    // is left for the thread to send. Lines that cannot answer false.
    virtual bool sendFromCaller() { return false; }
};

// One backend per line kind; the byte streams share the pump (line_pump.hpp).
std::unique_ptr<LineBackend> makeListenLine(const LineSettings& settings, LineEnd& end);
std::unique_ptr<LineBackend> makeConnectLine(const LineSettings& settings, LineEnd& end);
std::unique_ptr<LineBackend> makePtyLine(LineEnd& end, int portNumber);
std::unique_ptr<LineBackend> makeDeviceLine(const LineSettings& settings, LineEnd& end, int portNumber);
std::unique_ptr<LineBackend> makeModemLine(const ModemSettings& settings, LineEnd& end);

}  // namespace pc::serial
