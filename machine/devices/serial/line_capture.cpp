/*
 * Gathers the bytes of a serial line into runs and writes each run to a file as one line of text.
 * A byte passed to record stays in memory until a later byte or close ends its run; no timer does,
 * so the last run is missing from the file while the line is quiet. Until open succeeds, record
 * does nothing.
 */
#include "machine/devices/serial/line_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pc::serial {

bool LineCapture::open(const std::string& path, int portNumber, std::string& error) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const std::string heading =
        "# COM" + std::to_string(portNumber) +
        ": time of the first byte (UTC), > sent by the PC, < received, the bytes in hex, as text\n";
    if (!file.valid() ||
        ::write(file.get(), heading.data(), heading.size()) != static_cast<ssize_t>(heading.size())) {
        error = "cannot write the capture file " + path + ": " + std::strerror(errno);
        return false;
    }
    file_ = std::move(file);
    return true;
}

void LineCapture::record(Direction direction, std::uint8_t byte, Clock::time_point when) {
    if (!file_.valid()) return;
    // The gap counts from the previous byte, not the first: 16 bytes 15 ms apart share one line
    // though they span 225 ms.
    if (!bytes_.empty() && (direction != direction_ || bytes_.size() == kLineBytes || when - last_ > kGap))
        writeLine();
    if (bytes_.empty()) {
        direction_ = direction;
        first_ = when;
    }
    bytes_.push_back(byte);
    last_ = when;
}

void LineCapture::close() {
    // Must come before the reset, since writeLine writes to file_.
    if (!bytes_.empty()) writeLine();
    file_.reset();
}

// One line, in one write, so a log read while it grows shows whole lines only.
void LineCapture::writeLine() {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(first_.time_since_epoch());
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
    std::string line = stamp;
    char part[16];
    std::snprintf(part, sizeof part, ".%06lld %c", static_cast<long long>(sinceEpoch.count() % 1000000),
                  static_cast<char>(direction_));
    line += part;
    for (std::size_t i = 0; i < kLineBytes; ++i) {
        if (i < bytes_.size()) {
            std::snprintf(part, sizeof part, " %02x", bytes_[i]);
            line += part;
        } else {
            // Three blanks, the width of one hex byte with its space, keep the text column in
            // place: 13 bytes leave 9 blanks.
            line += "   ";
        }
    }
    line += "  |";
    for (const std::uint8_t byte : bytes_)
        line += (byte >= 0x20 && byte < 0x7F) ? static_cast<char>(byte) : '.';
    line += "|\n";
    [[maybe_unused]] const auto ignored = ::write(file_.get(), line.data(), line.size());
    // Emptied even when the write failed: that line is lost, and the next byte starts a new one.
    bytes_.clear();
}

}  // namespace pc::serial
