// The IPX service's life in one program: installed at boot, the station started at the
// first detection or call (so programs that never use IPX never touch the network), and
// stopped when the program ends.
#include "machine/ipx/ipx_service.hpp"

#include <memory>

#include "machine/core/fault.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/core/services.hpp"
#include "machine/core/vectors.hpp"
#include "machine/ipx/ipx_api.hpp"
#include "machine/ipx/ipx_capture.hpp"
#include "machine/ipx/ipx_settings.hpp"

namespace pc::ipx {
namespace {

constexpr std::uint8_t kMultiplexId = 0x7A;
constexpr std::uint8_t kInstallationCheck = 0x00;
constexpr std::uint8_t kInstalled = 0xFF;

enum class State { kNotStarted, kRunning, kFailed };

State g_state = State::kNotStarted;
std::unique_ptr<Station> g_station;

// The backend of the settings; with a capture file it is wrapped so that its traffic is
// written there too, and without one nothing is added to the path of a packet.
std::unique_ptr<Backend> makeBackend(const Settings& settings) {
    auto backend =
        settings.backend == BackendKind::kTunnel ? makeTunnelBackend(settings) : makeLanBackend(settings);
    if (settings.capture.empty()) return backend;
    return makeCapturingBackend(std::move(backend), settings.capture);
}

// Starts the station once; a network that cannot be joined is said once on the program's
// standard error (the screen, while the program shows one).
Station* startedStation() {
    if (g_state == State::kNotStarted) {
        std::string error;
        const auto settings = readSettings(conf::current(), error);
        auto candidate = settings ? std::make_unique<Station>(makeBackend(*settings)) : nullptr;
        if (candidate && candidate->start(error)) {
            g_station = std::move(candidate);
            g_state = State::kRunning;
        } else {
            fault::machineNotice("IPX: %s", error.c_str());
            g_state = State::kFailed;
        }
    }
    return g_station.get();
}

void serveIpx(Registers& registers) { callFunction(startedStation(), registers); }

// INT 2Fh AH=7Ah: AL=00h asks whether IPX is there; the answer carries the far entry.
void serveMultiplex(Registers& registers) {
    if (registers.al() != kInstallationCheck) return;
    if (startedStation() == nullptr) return;
    registers.al() = kInstalled;
    const FarPtr entry = services::stubFor(vec::kIpx);
    registers.es = entry.segment;
    registers.di = entry.offset;
}

}  // namespace

void install() {
    if (!ipxEnabled(conf::current())) return;
    services::setHandler(vec::kIpx, serveIpx);
    services::setMultiplexHandler(kMultiplexId, serveMultiplex);
}

void shutdown() {
    if (g_station) g_station->stop();
    g_station.reset();
    g_state = State::kNotStarted;
}

Statistics statistics() { return g_station ? g_station->statistics() : Statistics{}; }

}  // namespace pc::ipx
