// The COM ports: the chip under the port's lock, the line's thread, the IRQ edge.
#include "machine/devices/serial/serial_port.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/core/session.hpp"
#include "machine/devices/pic.hpp"
#include "machine/pc.hpp"

namespace pc::serial {

namespace {

std::array<std::unique_ptr<SerialPort>, kPortCount> g_ports;

// While the arrivals ring is full the thread does not read its line; it looks again after
// this long (the chip drains the ring at the line's pace, not the socket's).
constexpr std::chrono::milliseconds kFullRingRecheck{1};

}  // namespace

// The capture sees each byte where it crosses between the chip and the line.
void SerialPort::RingWire::takeArriving() {
    if (port_.capture_) {
        if (const std::uint8_t* byte = port_.arrivals_.front())
            port_.capture_->record(LineCapture::Direction::kReceived, *byte);
    }
    if (arrivingIsBreak()) port_.breaks_.pop();
    port_.arrivals_.pop();
}

// A line event whose turn has come stands before the next byte: the chip waits for it.
const std::uint8_t* SerialPort::RingWire::arriving() {
    if (port_.lineEventDue()) return nullptr;
    return port_.arrivals_.front();
}

bool SerialPort::RingWire::arrivingIsBreak() const {
    const std::size_t* position = port_.breaks_.front();
    return position != nullptr && *position == port_.arrivals_.poppedCount();
}

bool SerialPort::RingWire::depart(std::uint8_t byte) {
    if (!port_.backend_) return true;  // no cable: the byte goes nowhere
    if (!port_.departures_.push(byte)) return false;
    if (port_.capture_) port_.capture_->record(LineCapture::Direction::kSent, byte);
    return true;
}

// The port boots on the program's first use, from its main line, before the port's lock is
// taken: the line is opened, its notices said and the thread started with no lock held
// (the thread is not running yet, and the bus calls come from the main line only).
void SerialPort::boot() {
    if (started_.load(std::memory_order_acquire)) return;
    std::vector<std::string> problems;
    const conf::MachineConf& conf = conf::current();
    settings_ = readPortSettings(conf, number_, problems);
    uart_ = std::make_unique<Uart>(settings_.chip, wire_, settings_.paced);
    switch (settings_.line.kind) {
        case LineKind::kNone: break;
        case LineKind::kListen: backend_ = makeListenLine(settings_.line, *this); break;
        case LineKind::kConnect: backend_ = makeConnectLine(settings_.line, *this); break;
        case LineKind::kPty: backend_ = makePtyLine(*this, number_); break;
        case LineKind::kDevice: backend_ = makeDeviceLine(settings_.line, *this, number_); break;
        case LineKind::kModem: backend_ = makeModemLine(readModemSettings(conf, problems), *this); break;
    }
    std::string error;
    if (backend_ && !backend_->open(error)) {
        problems.push_back("machine.conf: [com" + std::to_string(number_) + "] line: " + conf::shown(error) +
                           "; the port has no line");
        backend_.reset();
    }
    if (backend_ && !settings_.capture.empty()) {
        auto capture = std::make_unique<LineCapture>();
        if (capture->open(settings_.capture, number_, error)) {
            capture_ = std::move(capture);
        } else {
            problems.push_back("machine.conf: [com" + std::to_string(number_) + "] capture: " + error +
                               "; the line is not captured");
        }
    }
    for (const std::string& problem : problems) fault::notice("%s", problem.c_str());
    if (backend_ && !settings_.paced && settings_.irq >= 0 && settings_.irq < 8)
        pic::setEndOfInterruptListener(settings_.irq, sendAfterInterrupt);
    kickEvent_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    kicked_.store(false, std::memory_order_release);  // a kick left by an earlier line is gone with its event
    started_.store(true, std::memory_order_release);
    thread_.start([this](int stopDescriptor) { run(stopDescriptor); });
}

void SerialPort::stop() {
    thread_.stop();
    sendAtEndOfInterrupt_ = false;  // the drain below sends them
    std::lock_guard guard(lock_);
    if (backend_) backend_->drain();
    backend_.reset();
    capture_.reset();  // writes the bytes of its last line
    if (started_ && settings_.counters) printCounters();
    // What the ended line left behind is its own: a port booted again starts afresh.
    arrivals_.clear();
    departures_.clear();
    breaks_.clear();
    lineEvents_.clear();
    modemInputs_.reset();
    chipInputs_ = 0;
    interruptLevel_ = false;
    lastReceived_ = 0;
    plannedWakeUp_.reset();
    lineCounters_ = {};
    threadWakeUps_ = 0;
    kicks_.store(0);
    interruptsRaised_.store(0);
    driverCounts_.clear();
    service_ = nullptr;
    started_.store(false, std::memory_order_release);
}

// One line per port, in the order bytes cross from the far side to the program: what the
// host gave, what the rings refused, what the chip took and lost, and the way back.
void SerialPort::printCounters() const {
    const Uart::Counters& chip = uart_->counters();
    const LineCounters& line = lineCounters_;
    const auto n = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    fault::warn(
        "COM%d counters: host read %llu, arrivals refused %llu, chip received %llu, held for room %llu, "
        "overruns %llu, left unread %zu; chip sent %llu, host written %llu; connections %llu, "
        "dropped at hang-up %llu",
        number_, n(line.hostRead), n(line.arrivalsRefused), n(chip.received), n(chip.heldForRoom),
        n(chip.overruns), arrivals_.size() + uart_->receivedCount(), n(chip.transmitted), n(line.hostWritten),
        n(line.connections), n(line.droppedAtHangUp));
    fault::warn(
        "COM%d work counters: line thread woken %llu (kicked %llu), interrupts raised %llu, host reads %llu, "
        "host writes %llu",
        number_, n(threadWakeUps_), n(kicks_.load()), n(interruptsRaised_.load()), n(line.hostReads),
        n(line.hostWrites));
    if (driverCounts_.empty()) return;
    std::string driver;
    for (const auto& [name, value] : driverCounts_) {
        driver += (driver.empty() ? "" : ", ") + name + " " + std::to_string(value);
    }
    fault::warn("COM%d driver counters: %s", number_, driver.c_str());
}

void SerialPort::noteDriverCount(const std::string& name, std::uint32_t value) {
    std::lock_guard guard(lock_);
    driverCounts_[name] = value;
}

std::uint8_t SerialPort::read(std::uint16_t port) {
    std::uint8_t value;
    bool rising;
    bool sooner;
    boot();
    {
        std::lock_guard guard(lock_);
        const Time now = Clock::now();
        value = uart_->read(static_cast<Register>(port & 7), now);
        applyDueLineEvents(now);  // a read that emptied the receiver lets a carrier change in
        rising = settle();
        sooner = chipWantsSoonerWakeUp();
    }
    raiseIf(rising, settings_.irq);
    // A read that made room lets a waiting byte in, and the next one is due a byte time
    // later: the thread, asleep until the program read, must wake for it.
    if (sooner) kick();
    return value;
}

bool SerialPort::chipWantsSoonerWakeUp() const {
    const std::optional<Time> next = uart_->nextEvent();
    return next && (!plannedWakeUp_ || *next < *plannedWakeUp_);
}

// On an unpaced line a byte written to the transmitter leaves the chip at once. Written by
// the port's interrupt handler (the usual way: a burst per transmitter-empty interrupt), it
// waits for the handler's end of interrupt and leaves with the rest of the burst from the
// program's own thread, in one write to the host, instead of waking the line's thread for
// it. Bytes written outside the handler wake the thread as before.
void SerialPort::write(std::uint16_t port, std::uint8_t value) {
    bool rising;
    bool dataByte;
    bool lineSide;
    bool sooner;
    boot();
    {
        std::lock_guard guard(lock_);
        uart_->write(static_cast<Register>(port & 7), value, Clock::now());
        rising = settle();
        const auto offset = static_cast<Register>(port & 7);
        const bool latchOpen = (uart_->lineControl() & lcr::kDivisorLatch) != 0;
        dataByte = offset == Register::kData && !latchOpen;
        // What the line's side reads: bytes, the rate, the word format and break, the modem
        // outputs. The interrupt enable and FIFO control matter to it only through the
        // chip's timing, which `sooner` covers.
        lineSide = offset == Register::kData || offset == Register::kLineControl ||
                   offset == Register::kModemControl || (offset == Register::kInterruptEnable && latchOpen);
        // A handler that writes more than the ring holds before its end of interrupt waits
        // for THRE: the thread must empty the ring while it does.
        sooner = chipWantsSoonerWakeUp() || departures_.size() >= ByteRing::capacity() / 2;
    }
    raiseIf(rising, settings_.irq);
    if (sooner) {
        kick();
    } else if (dataByte && !settings_.paced && backend_ && settings_.irq >= 0 && settings_.irq < 8 &&
               pic::inService(settings_.irq)) {
        sendAtEndOfInterrupt_ = true;
    } else if (lineSide) {
        kick();  // a new byte to shift out, new modem outputs or a new rate
    }
}

void SerialPort::sendDeferred() {
    if (!std::exchange(sendAtEndOfInterrupt_, false)) return;
    // The end of interrupt may come from a handler that interrupted the program anywhere.
    const int savedErrno = errno;
    if (!backend_ || !backend_->sendFromCaller()) kick();  // the thread sends what is left
    errno = savedErrno;
}

void SerialPort::sendAfterInterrupt() {
    for (auto& port : g_ports) {
        if (port) port->sendDeferred();
    }
}

// Runs on the line's thread, the arrivals ring's one producer: its count of bytes pushed
// is exact here.
void SerialPort::setModemInputs(std::uint8_t lines) {
    bool rising;
    {
        std::lock_guard guard(lock_);
        if (modemInputs_ == lines) return;
        modemInputs_ = lines;
        const std::size_t position = arrivals_.pushedCount();
        const bool sameCarrier =
            !lineEvents_.empty() && ((lineEvents_.back().lines ^ lines) & msr::kDcd) == 0;
        // Changes with no byte between them fold into one unless the carrier changes (the
        // program must see a cable pulled and plugged again); a flood of them, while the
        // program reads nothing, folds regardless, so that the queue stays bounded.
        if (!lineEvents_.empty() && lineEvents_.back().position == position &&
            (sameCarrier || lineEvents_.size() >= kLineEventLimit)) {
            lineEvents_.back().lines = lines;
        } else {
            lineEvents_.push_back(LineEvent{position, lines});
        }
        applyDueLineEvents(Clock::now());
        rising = settle();
    }
    raiseIf(rising, settings_.irq);
    session::notifyActivity();
}

// The break's zero byte goes through the arrivals ring like data, so that it comes after
// the bytes received before it and is paced with them; its mark tells the chip which byte.
bool SerialPort::receiveBreak() {
    if (arrivals_.full() || breaks_.full()) return false;
    breaks_.push(arrivals_.pushedCount());
    arrivals_.push(0);
    return true;
}

bool SerialPort::lineEventDue() const {
    return !lineEvents_.empty() && lineEvents_.front().position == arrivals_.poppedCount();
}

void SerialPort::applyDueLineEvents(Time now) {
    while (lineEventDue()) {
        const std::uint8_t lines = lineEvents_.front().lines;
        const bool carrierChanges = ((lines ^ chipInputs_) & msr::kDcd) != 0;
        if (carrierChanges && uart_->receivedCount() != 0) return;  // the program reads first
        lineEvents_.pop_front();
        chipInputs_ = lines;
        uart_->setModemInputs(lines);
        uart_->advance(now);  // the bytes behind the event
    }
}

bool SerialPort::settle() {
    outputs_.store(uart_->modemOutputs(), std::memory_order_release);
    breakOn_.store(uart_->breakOn(), std::memory_order_release);
    divisor_.store(uart_->divisor(), std::memory_order_release);
    lineControl_.store(uart_->lineControl(), std::memory_order_release);
    byteTime_.store(uart_->byteTime().count(), std::memory_order_release);
    const bool level = uart_->interruptLine();
    const bool rising = level && !interruptLevel_;
    interruptLevel_ = level;
    return rising;
}

void SerialPort::raiseIf(bool rising, int irq) {
    if (!rising) return;
    interruptsRaised_.fetch_add(1, std::memory_order_relaxed);
    pic::raise(irq);
}

void SerialPort::kick() {
    if (kicked_.exchange(true, std::memory_order_acq_rel)) return;
    kicks_.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(kickEvent_.get(), &one, sizeof one);
}

void SerialPort::run(int stopDescriptor) {
    std::vector<pollfd> waits;
    for (;;) {
        std::optional<Time> deadline;
        bool rising;
        bool delivered;
        {
            std::lock_guard guard(lock_);
            const Time now = Clock::now();
            uart_->advance(now);
            applyDueLineEvents(now);
            if (service_) {
                service_->serve(*uart_, now);
                applyDueLineEvents(now);  // the service read what stood before a carrier change
            }
            rising = settle();
            delivered = uart_->receivedCount() > lastReceived_;
            lastReceived_ = uart_->receivedCount();
            deadline = uart_->nextEvent();
            plannedWakeUp_ = deadline;
        }
        raiseIf(rising, settings_.irq);
        if (rising || delivered) session::notifyActivity();

        waits.assign({pollfd{stopDescriptor, POLLIN, 0}, pollfd{kickEvent_.get(), POLLIN, 0}});
        if (backend_) backend_->prepare(waits, deadline);
        if (arrivals_.full()) {
            const Time recheck = Clock::now() + kFullRingRecheck;
            if (!deadline || recheck < *deadline) deadline = recheck;
        }
        timespec timeout{};
        timespec* limit = nullptr;
        if (deadline) {
            const auto wait = std::max(std::chrono::nanoseconds{0}, *deadline - Clock::now());
            timeout.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
            limit = &timeout;
        }
        if (::ppoll(waits.data(), waits.size(), limit, nullptr) < 0) continue;
        ++threadWakeUps_;
        if (waits[0].revents != 0) return;
        if (waits[1].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(kickEvent_.get(), &count, sizeof count);
            kicked_.store(false, std::memory_order_release);
        }
        if (backend_) backend_->serve(waits, Clock::now());
    }
}

bool SerialPort::attachService(ChipService& service) {
    boot();
    std::lock_guard guard(lock_);
    if (service_ == &service) return false;
    service_ = &service;
    return true;
}

void SerialPort::useChip(const std::function<void(Uart& chip, Time now)>& action) {
    boot();
    bool rising;
    {
        std::lock_guard guard(lock_);
        const Time now = Clock::now();
        action(*uart_, now);
        if (service_) service_->serve(*uart_, now);
        applyDueLineEvents(now);
        rising = settle();
    }
    raiseIf(rising, settings_.irq);
    kick();
}

void install() {
    for (int index = 0; index < kPortCount; ++index) {
        if (!g_ports[index]) g_ports[index] = std::make_unique<SerialPort>(index + 1);
        ports::attach(kBaseAddresses[index],
                      static_cast<std::uint16_t>(kBaseAddresses[index] + kRegisterCount - 1),
                      g_ports[index].get());
    }
}

void shutdown() {
    for (auto& port : g_ports) {
        if (port) port->stop();
    }
}

SerialPort& port(int number) { return *g_ports[number - 1]; }

SerialPort* portAt(std::uint16_t address) {
    for (int index = 0; index < kPortCount; ++index) {
        if (kBaseAddresses[index] == address) return g_ports[index].get();
    }
    return nullptr;
}

}  // namespace pc::serial

namespace pc {

void reportDriverCount(std::uint16_t port, const char* name, std::uint32_t value) {
    if (serial::SerialPort* serialPort = serial::portAt(port)) serialPort->noteDriverCount(name, value);
}

}  // namespace pc
