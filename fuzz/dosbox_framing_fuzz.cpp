// Fuzzes the in-band framing of DOSBox's null-modem cable in both directions. The input is
// read twice. As a line's bytes, decoded: no more data comes out than went in, and only what
// the framing means (a doubled 0xFF is one data byte 0xFF, 0xFF and another byte a line-state
// message), checked against a model. As a sequence of things to send (data bytes and line
// states), encoded and decoded again: decode(encode(x)) gives back every data byte in order
// and every line state, with a break reported when one starts.
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/devices/serial/dosbox_framing.hpp"

namespace {

using pc::serial::DosboxFraming;
using Bytes = std::vector<std::uint8_t>;

void CheckDecoding(const std::uint8_t* data, std::size_t size) {
    DosboxFraming framing;
    Bytes decoded;
    Bytes expected;
    bool escaped = false;
    for (std::size_t index = 0; index < size; index++) {
        bool breakStarted = false;
        if (const std::optional<std::uint8_t> byte = framing.decode(data[index], breakStarted))
            decoded.push_back(*byte);
        if (escaped) {
            escaped = false;
            if (data[index] == DosboxFraming::kEscape) {
                expected.push_back(DosboxFraming::kEscape);
            } else {
                fuzzing::require(framing.stateKnown(), "a message makes the peer's state known");
                fuzzing::require(framing.peer().rts == ((data[index] & DosboxFraming::kRts) != 0) &&
                                     framing.peer().dtr == ((data[index] & DosboxFraming::kDtr) != 0) &&
                                     framing.peer().breakOn == ((data[index] & DosboxFraming::kBreak) != 0),
                                 "a message sets the peer's lines");
            }
        } else if (data[index] == DosboxFraming::kEscape) {
            escaped = true;
        } else {
            expected.push_back(data[index]);
        }
        fuzzing::require(decoded.size() <= index + 1, "no more data out than bytes in");
    }
    fuzzing::require(decoded == expected, "the data bytes are those the framing means");
}

void CheckRoundTrip(const std::uint8_t* data, std::size_t size) {
    Bytes line;
    Bytes sentData;
    struct State {
        bool rts, dtr, breakOn;
    };
    std::vector<State> sentStates;
    // Byte pairs: an even first byte sends the second as data, an odd one a line state.
    for (std::size_t index = 0; index + 1 < size; index += 2) {
        if (data[index] % 2 == 0) {
            DosboxFraming::encodeData(data[index + 1], line);
            sentData.push_back(data[index + 1]);
        } else {
            const State state{(data[index + 1] & 1) != 0, (data[index + 1] & 2) != 0,
                              (data[index + 1] & 4) != 0};
            DosboxFraming::encodeState(state.rts, state.dtr, state.breakOn, line);
            sentStates.push_back(state);
        }
    }
    fuzzing::require(line.size() <= 2 * (size / 2), "at most two line bytes per thing sent");

    // Breaks start where a state with break follows one without (the peer starts without).
    std::size_t breaksSent = 0;
    bool breakBefore = false;
    for (const State& state : sentStates) {
        if (state.breakOn && !breakBefore) breaksSent++;
        breakBefore = state.breakOn;
    }

    DosboxFraming framing;
    Bytes receivedData;
    std::size_t breaksReceived = 0;
    for (const std::uint8_t byte : line) {
        bool breakStarted = false;
        if (const std::optional<std::uint8_t> received = framing.decode(byte, breakStarted))
            receivedData.push_back(*received);
        if (breakStarted) breaksReceived++;
    }
    fuzzing::require(receivedData == sentData, "decode(encode(x)) gives the data back");
    if (!sentStates.empty()) {
        const State& last = sentStates.back();
        fuzzing::require(framing.stateKnown() && framing.peer().rts == last.rts &&
                             framing.peer().dtr == last.dtr && framing.peer().breakOn == last.breakOn,
                         "decode(encode(x)) gives the last line state back");
    } else {
        fuzzing::require(!framing.stateKnown(), "no line state without a message");
    }
    fuzzing::require(breaksReceived == breaksSent, "each break is reported once, as it starts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckDecoding(data, size);
    CheckRoundTrip(data, size);
    return 0;
}
