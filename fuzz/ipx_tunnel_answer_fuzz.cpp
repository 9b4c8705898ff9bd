// Fuzzes how a tunnel station reads the server's answer to its registration. Beyond crashes
// it checks that a node is taken only from a whole header on the control socket and is never
// "no node", and that a refusal is read only from an answer that names no node.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "machine/ipx/ipx_tunnel_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pc::ipx::RegistrationAnswer;
    const RegistrationAnswer answer = pc::ipx::readRegistrationAnswer(std::span(data, size));
    if (answer.kind == RegistrationAnswer::Kind::kNone) return 0;
    if (size < pc::ipx::kHeaderSize || size > pc::ipx::kMaxReceivedPacket) std::abort();
    const pc::ipx::HeaderReader header(data);
    if (header.destinationSocket() != pc::ipx::kControlSocket) std::abort();
    if (answer.kind == RegistrationAnswer::Kind::kNode && answer.node == pc::ipx::NodeAddress{}) std::abort();
    if (answer.kind == RegistrationAnswer::Kind::kRefused &&
        header.destinationNode() != pc::ipx::NodeAddress{})
        std::abort();
    return 0;
}
