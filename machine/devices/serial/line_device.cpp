// A serial device of the host behind the port: the pump moves its bytes, and the chip's
// rate, format, DTR/RTS and break go to the device while its CTS/DSR/RI/DCD come back,
// sampled (the kernel does not signal them).
#include <optional>

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/host_device.hpp"
#include "machine/devices/serial/line.hpp"
#include "machine/devices/serial/line_pump.hpp"

namespace pc::serial {
namespace {

constexpr std::chrono::milliseconds kLineSampling{10};

class DeviceLine final : public LineBackend {
public:
    DeviceLine(const LineSettings& settings, LineEnd& end, int portNumber)
        : path_(settings.path),
          end_(end),
          portNumber_(portNumber),
          pump_(end, LinePump::Transfer::kFile, false) {}

    bool open(std::string& error) override {
        device_.emplace();
        if (!device_->open(path_, error)) {
            device_.reset();
            return false;
        }
        pump_.connect(device_->handle());
        return true;
    }

    void prepare(std::vector<pollfd>& waits, std::optional<Time>& deadline) override {
        const Time sample = Clock::now() + kLineSampling;
        if (!deadline || sample < *deadline) deadline = sample;
        if (pump_.connected()) waits.push_back(pollfd{device_->descriptor(), pump_.events(), 0});
    }

    void serve(const std::vector<pollfd>&, Time) override {
        if (!pump_.connected()) {
            pump_.holdOrDrop();
            return;
        }
        device_->apply(end_.divisor(), end_.lineControl(), end_.modemOutputs(), end_.breakOn());
        end_.setModemInputs(device_->modemInputs());
        if (pump_.move()) return;
        fault::warn("COM%d: %s failed", portNumber_, conf::shown(path_).c_str());
        pump_.disconnect();
        device_.reset();
        end_.setModemInputs(0);
    }

    void drain() override { pump_.drain(); }

private:
    std::string path_;
    LineEnd& end_;
    const int portNumber_;
    LinePump pump_;
    std::optional<HostDevice> device_;
};

}  // namespace

std::unique_ptr<LineBackend> makeDeviceLine(const LineSettings& settings, LineEnd& end, int portNumber) {
    return std::make_unique<DeviceLine>(settings, end, portNumber);
}

}  // namespace pc::serial
