// The Hayes modem line: not available in this build yet.
#include "machine/devices/serial/line.hpp"

namespace pc::serial {
namespace {

class UnavailableModem final : public LineBackend {
public:
    bool open(std::string& error) override {
        error = "the modem is not available yet";
        return false;
    }
    void prepare(std::vector<pollfd>&, std::optional<Time>&) override {}
    void serve(const std::vector<pollfd>&, Time) override {}
};

}  // namespace

std::unique_ptr<LineBackend> makeModemBackend(const ModemSettings&, LineEnd&) {
    return std::make_unique<UnavailableModem>();
}

}  // namespace pc::serial
