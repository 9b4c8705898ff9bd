// The bytes of a serial line in both directions, kept in a plain text log (`[comN] capture
// = FILE` in machine.conf) that any text tool reads. Each line holds up to 16 bytes of one
// direction that came close together:
//
//   2026-12-15 14:30:01.123456 > 41 54 44 54 35 35 35 2d 30 30 30 32 0d           |ATDT555-0002.|
//
// the time of its first byte (UTC, microseconds), `>` for bytes the PC sent and `<` for
// bytes it received, the bytes in hexadecimal, and the printable ones as text. Internal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/core/unique_fd.hpp"

namespace pc::serial {

class LineCapture {
public:
    enum class Direction : char { kSent = '>', kReceived = '<' };
    using Clock = std::chrono::system_clock;

    ~LineCapture() { close(); }

    // Creates (or empties) the file and writes its heading; false with the reason.
    bool open(const std::string& path, int portNumber, std::string& error);

    void record(Direction direction, std::uint8_t byte, Clock::time_point when = Clock::now());

    // Writes the line still being gathered and closes the file.
    void close();

    // A line ends after this many bytes, at a change of direction, or when the next byte
    // comes later than kGap after the last.
    static constexpr std::size_t kLineBytes = 16;
    static constexpr std::chrono::milliseconds kGap{20};

private:
    void writeLine();

    UniqueFd file_;
    Direction direction_ = Direction::kSent;
    Clock::time_point first_;
    Clock::time_point last_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace pc::serial
