// The key reader's thread.
#include "machine/terminal/key_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "machine/core/screen_seam.hpp"
#include "machine/core/screen_state.hpp"
#include "machine/core/session.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/terminal/scan_codes.hpp"
#include "machine/terminal/terminal_control.hpp"

namespace pc::terminal {

namespace {

// Runs the thread that turns terminal input into scan codes for the emulated keyboard. Each pass
// of Reader::run() waits for bytes, a stop request or the nearest deadline, then moves data from
// input_ through output_ and synthesiser_ to scanCodes_, which send() hands over. The Reader lives
// on its thread's stack; the flags in screen::state() outlive it.
bool isHostChord(const KeyEvent& event) {
    // Extra modifiers do not rule the chord out; repeats and releases do not count, so holding it
    // asks only once.
    return event.key == scan::kBackslash && (event.modifiers & kModCtrl) && event.action == KeyAction::press;
}

class Reader {
public:
    explicit Reader(const TerminalInput::Setup& setup) : input_(setup) {}

    void run(int stopDescriptor) {
        bool inputOpen = true;
        for (;;) {
            pollfd watched[2] = {{stopDescriptor, POLLIN, 0},
                                 {control::kInput, static_cast<short>(inputOpen ? POLLIN : 0), 0}};
            // A signal's EINTR falls through with nothing to read, and the pass just serves the
            // timers.
            if (::poll(watched, 2, timeoutMilliseconds()) < 0 && errno != EINTR) return;
            if (watched[0].revents != 0) break;
            const Clock::time_point now = Clock::now();
            if (watched[1].revents != 0) inputOpen = readInput(now);
            input_.onTime(now, output_);
            handleOutput(now);
            synthesiser_.onTime(now, scanCodes_);
            send();
        }
        // releaseAll() only fills scanCodes_, so a last send() must follow it.
        synthesiser_.releaseAll(scanCodes_);
        send();
    }

private:
    int timeoutMilliseconds() const {
        std::optional<Clock::time_point> next = synthesiser_.deadline();
        if (const auto input = input_.deadline()) next = next ? std::min(*next, *input) : *input;
        if (!next) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        // The cast drops the fraction, so one is added to keep poll() from waking early: 4.6 ms
        // left becomes 4, then 5. An overdue deadline clamps to 0.
        return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
    }

    bool readInput(Clock::time_point now) {
        char bytes[256];
        const ssize_t got = ::read(control::kInput, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) return true;
        // End of input or a read error: run() then stops asking for POLLIN.
        if (got <= 0) return false;
        input_.feed(std::string_view(bytes, static_cast<std::size_t>(got)), now, output_);
        return true;
    }

    void handleOutput(Clock::time_point now) {
        // The exchange lets the push happen once, even across restarts of the reader. It comes
        // before the test below, so a push in this pass also rules out modifyOtherKeys.
        if (output_.pushKittyFlags && !screen::state().kittyPushed.exchange(1)) {
            control::writeAll(control::kPushKittyFlags);
            control::prepareRestore();
        }
        if (output_.askModifiedKeys && !screen::state().kittyPushed.load()) {
            control::writeAll(control::kModifyOtherKeys);
            screen::state().otherKeysAsked.store(1);
        }
        for (const KeyEvent& event : output_.keys) {
            if (isHostChord(event)) screen::leaveSession();
            synthesiser_.onEvent(event, now, scanCodes_);
        }
        // Clears the requests as well as the keys, which would otherwise be handled again on the
        // next pass.
        output_ = {};
    }

    void send() {
        if (scanCodes_.empty()) return;
        keyboard::send(scanCodes_);
        scanCodes_.clear();
        session::notifyActivity();
    }

    TerminalInput input_;
    TerminalInput::Output output_;
    ScanCodeSynthesiser synthesiser_;
    std::vector<std::uint8_t> scanCodes_;
};

}  // namespace

void KeyReader::start(std::chrono::milliseconds escapeWait, std::optional<Clock::time_point> queriesSent) {
    // The flag is read at each start, so a reader started after an earlier push begins with the
    // protocol on.
    const TerminalInput::Setup setup{escapeWait, screen::state().kittyPushed.load() != 0, queriesSent};
    thread_.start([setup](int stopDescriptor) {
        Reader reader(setup);
        reader.run(stopDescriptor);
    });
}

void KeyReader::stop() { thread_.stop(); }

}  // namespace pc::terminal
