// The in-band framing of DOSBox's null-modem cable (when it is not transparent): a data byte
// 0xFF travels as 0xFF 0xFF; 0xFF and any other byte C is a line-state message, C bit 0 the
// sender's RTS, bit 1 its DTR, bit 2 its break. A null-modem cable crosses them: the peer's
// RTS is our CTS, its DTR our DSR. Pure logic, state kept across reads (a pair may be split).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pc::serial {

class DosboxFraming {
public:
    static constexpr std::uint8_t kEscape = 0xFF;
    static constexpr std::uint8_t kRts = 0x01;
    static constexpr std::uint8_t kDtr = 0x02;
    static constexpr std::uint8_t kBreak = 0x04;

    // The peer's line state as the last message told it.
    struct PeerState {
        bool rts = false;
        bool dtr = false;
        bool breakOn = false;
    };

    static void encodeData(std::uint8_t byte, std::vector<std::uint8_t>& out) {
        out.push_back(byte);
        if (byte == kEscape) out.push_back(kEscape);
    }
    static void encodeState(bool rts, bool dtr, bool breakOn, std::vector<std::uint8_t>& out) {
        out.push_back(kEscape);
        out.push_back(
            static_cast<std::uint8_t>((rts ? kRts : 0) | (dtr ? kDtr : 0) | (breakOn ? kBreak : 0)));
    }

    // One received byte: the data byte it completes, if any; a message updates peer().
    // `breakStarted` is set when a message turns the peer's break on.
    std::optional<std::uint8_t> decode(std::uint8_t byte, bool& breakStarted) {
        breakStarted = false;
        if (!escaped_) {
            if (byte != kEscape) return byte;
            escaped_ = true;
            return std::nullopt;
        }
        escaped_ = false;
        if (byte == kEscape) return kEscape;
        const bool wasBreak = peer_.breakOn;
        peer_ = PeerState{(byte & kRts) != 0, (byte & kDtr) != 0, (byte & kBreak) != 0};
        breakStarted = peer_.breakOn && !wasBreak;
        stateKnown_ = true;
        return std::nullopt;
    }

    const PeerState& peer() const { return peer_; }
    bool stateKnown() const { return stateKnown_; }
    void reset() { *this = DosboxFraming{}; }

private:
    bool escaped_ = false;
    bool stateKnown_ = false;
    PeerState peer_;
};

}  // namespace pc::serial
