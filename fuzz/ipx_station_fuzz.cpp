// Fuzzes what a station does with a datagram from the network: the checks every datagram
// passes, ping answers, and delivery into a program's listening ECB whose fragments (none,
// one or two, of sizes the input chooses) lie in conventional memory between guard bytes.
// Beyond crashes it checks that nothing is written outside the fragments, that a finished
// listen says 00h or FDh, and that a ping is answered with one header.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/ipx/ipx_backend.hpp"
#include "machine/ipx/ipx_station.hpp"
#include "machine/pc.hpp"

namespace {

using namespace pc::ipx;

constexpr std::uint16_t kSocket = 0x869C;
constexpr NodeAddress kOwnNode{0x02, 0, 0, 0, 0, 0x01};
constexpr std::size_t kFragmentLimit = 6 * 255;
constexpr std::size_t kGuard = 16;
constexpr std::uint8_t kGuardByte = 0xA5;

// A network that hands over the datagrams the fuzzer queues, and counts what is sent.
class QueuedBackend final : public Backend {
public:
    bool connect(std::string&) override { return ::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) == 0; }
    NodeAddress node() const override { return kOwnNode; }
    int descriptor() const override { return pipe_[0]; }

    void transmit(std::span<const std::uint8_t> packet) override {
        if (packet.size() != kHeaderSize) std::abort();  // only ping answers go out here
    }

    std::optional<std::size_t> receive(std::span<std::uint8_t> buffer) override {
        std::lock_guard guard(lock_);
        if (queue_.empty()) {
            char drained[64];
            while (::read(pipe_[0], drained, sizeof drained) > 0) {
            }
            return std::nullopt;
        }
        const std::vector<std::uint8_t> datagram = std::move(queue_.front());
        queue_.pop_front();
        std::copy_n(datagram.begin(), std::min(datagram.size(), buffer.size()), buffer.begin());
        return datagram.size();
    }

    void push(std::vector<std::uint8_t> datagram) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(datagram));
        }
        const char one = 1;
        if (::write(pipe_[1], &one, 1) != 1) std::abort();
    }

private:
    int pipe_[2] = {-1, -1};
    std::mutex lock_;
    std::deque<std::vector<std::uint8_t>> queue_;
};

struct Listen {
    EcbHeader header;
    EcbFragment fragments[2];
    std::uint8_t area[2 * (kFragmentLimit + kGuard) + kGuard];
};

struct Fixture {
    QueuedBackend* backend = nullptr;
    Station* station = nullptr;
    Listen* listen = nullptr;
};

Fixture& fixture() {
    static Fixture fixture = [] {
        fuzzing::boot("ipx_station_fuzz");
        Fixture made;
        auto backend = std::make_unique<QueuedBackend>();
        made.backend = backend.get();
        made.station = new Station(std::move(backend));
        std::string error;
        std::uint16_t socket = kSocket;
        if (!made.station->start(error) || made.station->openSocket(socket) != OpenResult::kOpened)
            std::abort();
        made.listen = new (pc::allocateStatic(sizeof(Listen), 2)) Listen{};
        return made;
    }();
    return fixture;
}

void waitUntilRead(const Station& station, std::uint64_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (station.statistics().received < count) {
        if (std::chrono::steady_clock::now() > deadline) std::abort();
        std::this_thread::yield();
    }
}

}  // namespace

// Input: fragment count (low two bits) and flags, two fragment sizes (times 6), then the
// datagram. Flags: make the length field match, address the station or every station, use
// the game's socket.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Fixture& f = fixture();
    Listen& listen = *f.listen;
    const std::uint8_t flags = data[0];
    const std::size_t sizes[2] = {std::size_t{data[1]} * 6, std::size_t{data[2]} * 6};
    std::vector<std::uint8_t> datagram(data + 3, data + size);
    if ((flags & 0x10) && datagram.size() >= 4) writeBigEndian16(datagram.data() + 2, datagram.size());
    if ((flags & 0x20) && datagram.size() >= kHeaderSize)
        HeaderWriter(datagram.data()).setDestinationNode((flags & 0x80) ? kBroadcastNode : kOwnNode);
    if ((flags & 0x40) && datagram.size() >= kHeaderSize)
        HeaderWriter(datagram.data()).setDestinationSocket(kSocket);

    // The fragments, each followed by guard bytes.
    std::memset(listen.area, kGuardByte, sizeof listen.area);
    listen.header = EcbHeader{};
    writeBigEndian16(listen.header.socket, kSocket);
    listen.header.fragmentCount = std::min<std::uint16_t>(flags & 0x03, 2);
    std::size_t offset = kGuard;
    for (int index = 0; index < 2; ++index) {
        listen.fragments[index] =
            EcbFragment{pc::toFar(listen.area + offset), static_cast<std::uint16_t>(sizes[index])};
        offset += sizes[index] + kGuard;
    }
    const auto ecb = Ecb::at(pc::toFar(&listen));
    if (!ecb || !f.station->listen(*ecb)) std::abort();

    const std::uint64_t before = f.station->statistics().received;
    f.backend->push(std::move(datagram));
    waitUntilRead(*f.station, before + 1);
    f.station->cancel(*ecb);

    if (ecb->inUse() != kInUseDone) std::abort();
    const std::uint8_t completion = listen.header.completionCode;
    if (completion != kCompletionOk && completion != kCompletionOverflow &&
        completion != kCompletionCancelled)
        std::abort();
    // Every byte outside the fragments in use still holds the guard.
    const std::size_t used = listen.header.fragmentCount;
    for (std::size_t index = 0; index < sizeof listen.area; ++index) {
        bool inFragment = false;
        for (std::size_t fragment = 0, start = kGuard; fragment < used; start += sizes[fragment++] + kGuard)
            inFragment = inFragment || (index >= start && index < start + sizes[fragment]);
        if (!inFragment && listen.area[index] != kGuardByte) std::abort();
    }
    return 0;
}
