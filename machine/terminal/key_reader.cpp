// The key reader's thread.
#include "machine/terminal/key_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "machine/devices/keyboard/i8042.hpp"
#include "machine/core/session.hpp"
#include "machine/terminal/key_parser.hpp"
#include "machine/terminal/scan_codes.hpp"
#include "machine/terminal/screen_mode.hpp"
#include "machine/core/screen_state.hpp"
#include "machine/terminal/terminal_control.hpp"

namespace pc::terminal {

namespace {

using Clock = KeyParser::Clock;

bool isHostChord(const KeyEvent& event) {
    return event.key == kKeyBackslash && (event.modifiers & kModCtrl) && event.action == KeyAction::press;
}

class Reader {
public:
    Reader() { parser_.setKittyProtocol(screen::state().kittyPushed.load()); }

    void run(int stopDescriptor) {
        bool inputOpen = true;
        for (;;) {
            pollfd watched[2] = {{stopDescriptor, POLLIN, 0}, {control::kInput, static_cast<short>(inputOpen ? POLLIN : 0), 0}};
            if (::poll(watched, 2, timeoutMilliseconds()) < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) break;
            const Clock::time_point now = Clock::now();
            if (watched[1].revents != 0) inputOpen = readInput(now);
            parser_.expire(now, inputs_);
            handleInputs(now);
            synthesiser_.onTime(now, scanCodes_);
            send();
        }
        synthesiser_.releaseAll(scanCodes_);
        send();
    }

private:
    int timeoutMilliseconds() const {
        std::optional<Clock::time_point> next = synthesiser_.deadline();
        if (parser_.waiting()) next = next ? std::min(*next, parser_.deadline()) : parser_.deadline();
        if (!next) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
    }

    bool readInput(Clock::time_point now) {
        char bytes[256];
        const ssize_t got = ::read(control::kInput, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) return true;
        if (got <= 0) return false;
        parser_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), now, inputs_);
        return true;
    }

    void handleInputs(Clock::time_point now) {
        for (const ParsedInput& input : inputs_) {
            switch (input.kind) {
                case ParsedInput::Kind::kittyFlags: kittyAnswered_ = true; pushKittyFlags(); break;
                case ParsedInput::Kind::deviceAttributes:
                    if (!kittyAnswered_ && !screen::state().kittyPushed.load()) {
                        control::writeAll(control::kModifyOtherKeys);
                        screen::state().otherKeysAsked.store(1);
                    }
                    break;
                case ParsedInput::Kind::key:
                    if (isHostChord(input.event)) screen::leaveSession();
                    synthesiser_.onEvent(input.event, now, scanCodes_);
                    break;
            }
        }
        inputs_.clear();
    }

    void pushKittyFlags() {
        if (screen::state().kittyPushed.exchange(1)) return;
        control::writeAll(control::kPushKittyFlags);
        control::prepareRestore();
        parser_.setKittyProtocol(true);
    }

    void send() {
        if (scanCodes_.empty()) return;
        keyboard::send(scanCodes_);
        scanCodes_.clear();
        session::notifyActivity();
    }

    KeyParser parser_;
    ScanCodeSynthesiser synthesiser_;
    std::vector<ParsedInput> inputs_;
    std::vector<std::uint8_t> scanCodes_;
    bool kittyAnswered_ = false;
};

}  // namespace

void KeyReader::start() {
    thread_.start([](int stopDescriptor) {
        Reader reader;
        reader.run(stopDescriptor);
    });
}

void KeyReader::stop() { thread_.stop(); }

}  // namespace pc::terminal
