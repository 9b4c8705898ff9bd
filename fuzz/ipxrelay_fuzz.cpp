// Fuzzes the relay's rules with a stream of datagrams from a few senders, some of them
// outside the allowed networks, with the clock moving between them. Beyond crashes it checks
// the bounds the relay promises: nothing goes to an address outside the allowed networks,
// an answer to a registration is never larger than the request, one datagram is never sent
// on to more stations than there are places, and no address holds more than its places.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <span>
#include <vector>

#include "tools/ipxrelay/relay.hpp"

namespace {

using pc::net::Endpoint;

constexpr std::size_t kSlots = 6;
constexpr std::size_t kSlotsPerAddress = 2;

// Senders the input picks by number: four allowed addresses, two ports each, and strangers.
Endpoint sender(std::uint8_t choice) {
    const std::uint32_t address = (choice & 0x04) ? 0x0A000001 : 0x7F000001 + (choice & 0x03);
    return Endpoint{address, static_cast<std::uint16_t>(4000 + (choice >> 3 & 0x01))};
}

}  // namespace

// Each step: one byte chooses the sender and whether the length field is made to match,
// one byte moves the clock (seconds), two bytes give the datagram's size, then its bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pc::ipx::RelayOptions options;
    options.slots = kSlots;
    options.slotsPerAddress = kSlotsPerAddress;
    options.idleLimit = std::chrono::seconds(60);
    options.unusedLimit = std::chrono::seconds(10);
    options.allowed = {pc::ipx::kLoopbackNetwork};
    std::vector<std::pair<Endpoint, std::size_t>> sent;
    pc::ipx::Relay relay(options, [&sent](const Endpoint& to, std::span<const std::uint8_t> datagram) {
        sent.emplace_back(to, datagram.size());
    });
    pc::ipx::Relay::Clock::time_point now{};

    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 4) {
        const std::uint8_t choice = input[0];
        now += std::chrono::seconds(input[1] & 0x1F);
        const std::size_t wanted = std::size_t{input[2]} << 8 | input[3];
        input = input.subspan(4);
        std::vector<std::uint8_t> datagram(input.begin(), input.begin() + std::min(wanted, input.size()));
        input = input.subspan(datagram.size());
        if ((choice & 0x80) && datagram.size() >= 4)
            pc::ipx::writeBigEndian16(datagram.data() + 2, datagram.size());
        if ((choice & 0x40) && datagram.size() >= pc::ipx::kHeaderSize)
            pc::ipx::HeaderWriter(datagram.data()).setSourceNode(sender(choice).toNode());

        sent.clear();
        relay.handle(sender(choice), datagram, now);
        relay.expire(now);

        if (sent.size() > kSlots - 1) std::abort();
        std::map<std::uint32_t, std::size_t> copiesTo;
        for (const auto& [to, bytes] : sent) {
            if (!pc::ipx::kLoopbackNetwork.contains(to.address)) std::abort();
            if (bytes > datagram.size()) std::abort();
            if (++copiesTo[to.address] > kSlotsPerAddress) std::abort();
        }
        if (relay.stationCount() > kSlots) std::abort();
    }
    return 0;
}
