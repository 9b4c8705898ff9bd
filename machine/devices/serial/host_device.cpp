/*
 * Puts a host tty into raw mode and keeps its rate, format, DTR/RTS and break in step with the
 * values a caller passes in. open() must succeed first, since the other calls use its descriptor;
 * it saves the old termios settings, which the destructor writes back. apply() remembers what it
 * last sent, so repeating the same values makes no system call.
 */
#include "machine/devices/serial/host_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/devices/serial/uart_registers.hpp"

namespace pc::serial {
namespace {

struct RateEntry {
    std::uint16_t divisor;
    speed_t speed;
};
// Only exact rates: a divisor the host cannot run keeps the previous speed.
constexpr RateEntry kRates[] = {{1047, B110}, {384, B300}, {192, B600}, {96, B1200}, {48, B2400}, {24, B4800},
                                {12, B9600},  {6, B19200}, {3, B38400}, {2, B57600}, {1, B115200}};

tcflag_t dataBits(std::uint8_t lineControl) {
    // Indexed by the word length bits: 0 gives 5 data bits, 3 gives 8.
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    return kSizes[lineControl & lcr::kWordLengthMask];
}

tcflag_t parityFlags(std::uint8_t lineControl) {
    if (!(lineControl & lcr::kParityEnable)) return 0;
    tcflag_t flags = PARENB;
    if (!(lineControl & lcr::kEvenParity)) flags |= PARODD;
    if (lineControl & lcr::kStickParity) flags |= CMSPAR;  // odd+stick: mark, even+stick: space
    return flags;
}

}  // namespace

HostDevice::~HostDevice() {
    if (descriptor_.valid() && saved_) ::tcsetattr(descriptor_.get(), TCSANOW, &*saved_);
}

bool HostDevice::open(const std::string& path, std::string& error) {
    // O_NONBLOCK also keeps the open from waiting for carrier.
    descriptor_.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor_.valid()) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    termios settings{};
    if (::tcgetattr(descriptor_.get(), &settings) != 0) {
        error = path + " is not a serial device";
        descriptor_.reset();
        return false;
    }
    saved_ = settings;
    ::cfmakeraw(&settings);
    // CLOCAL keeps a lost carrier from hanging up the tty.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::tcsetattr(descriptor_.get(), TCSANOW, &settings);
    ::tcflush(descriptor_.get(), TCIOFLUSH);
    return true;
}

void HostDevice::apply(std::uint16_t divisor, std::uint8_t lineControl, std::uint8_t outputs, bool breakOn) {
    const int fd = descriptor_.get();
    // The mask drops bits 6 and 7 (break, divisor latch access), so toggling them reconfigures
    // nothing: divisor 12 with 0x03 or 0x83 gives 0xC03.
    const std::uint32_t format = std::uint32_t{divisor} << 8 | (lineControl & 0x3F);
    if (appliedFormat_ != format) {
        appliedFormat_ = format;
        // Starting from the current settings preserves open()'s raw mode, and the speed when no
        // table entry matches.
        termios settings{};
        ::tcgetattr(fd, &settings);
        for (const RateEntry& rate : kRates) {
            if (rate.divisor == divisor) ::cfsetspeed(&settings, rate.speed);
        }
        // CSIZE is a field, not separate flags: CS7 OR-ed over a leftover CS8 would still be CS8.
        settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
        settings.c_cflag |= dataBits(lineControl) | parityFlags(lineControl);
        if (lineControl & lcr::kTwoStopBits) settings.c_cflag |= CSTOPB;
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    if (appliedOutputs_ != outputs) {
        appliedOutputs_ = outputs;
        int set = 0;
        int clear = 0;
        ((outputs & mcr::kDtr) ? set : clear) |= TIOCM_DTR;
        ((outputs & mcr::kRts) ? set : clear) |= TIOCM_RTS;
        ::ioctl(fd, TIOCMBIS, &set);
        ::ioctl(fd, TIOCMBIC, &clear);
    }
    if (appliedBreak_ != breakOn) {
        appliedBreak_ = breakOn;
        ::ioctl(fd, breakOn ? TIOCSBRK : TIOCCBRK);
    }
}

std::uint8_t HostDevice::modemInputs() const {
    int lines = 0;
    // RI stays off here, so a device that cannot report its lines never seems to ring.
    if (::ioctl(descriptor_.get(), TIOCMGET, &lines) != 0) return msr::kCts | msr::kDsr | msr::kDcd;
    std::uint8_t status = 0;
    if (lines & TIOCM_CTS) status |= msr::kCts;
    if (lines & TIOCM_DSR) status |= msr::kDsr;
    if (lines & TIOCM_RNG) status |= msr::kRi;
    if (lines & TIOCM_CAR) status |= msr::kDcd;
    return status;
}

}  // namespace pc::serial
