// Key events to scan code set 1 bytes.
#include "machine/terminal/scan_codes.hpp"

#include <algorithm>

namespace pc::terminal {

namespace {

// The keys made for implied modifiers, in the order they go down (and reversed, up).
struct ModifierKey {
    std::uint8_t modifier;
    PcKey key;
};
// Implied modifiers are always played on the left-hand keys, since an event's modifier bits do not
// tell the side.
constexpr ModifierKey kImpliedKeys[] = {
    {kModCtrl, scan::kLeftCtrl}, {kModAlt, scan::kLeftAlt}, {kModShift, scan::kLeftShift}};

}  // namespace

void appendMake(PcKey key, std::vector<std::uint8_t>& out) {
    // Pause is tested before the prefix logic because its whole sequence is fixed and goes out in
    // one piece.
    if (key == scan::kPause) {
        out.insert(out.end(), scan::kPauseSequence.begin(), scan::kPauseSequence.end());
        return;
    }
    if (key & scan::kExtended) out.push_back(scan::kPrefixExtended);
    out.push_back(scan::makeCode(key));
}

void appendBreak(PcKey key, std::vector<std::uint8_t>& out) {
    if (key == scan::kPause) return;  // the Pause key sends everything when it goes down
    if (key & scan::kExtended) out.push_back(scan::kPrefixExtended);
    // A break is the make code with the top bit set: 1E becomes 9E. The E0 prefix is repeated for
    // grey keys.
    out.push_back(static_cast<std::uint8_t>(scan::makeCode(key) | scan::kBreakBit));
}

// Counts only modifiers whose own key events were reported; those made as implied by another key
// are not in reportedDown_. Left and right keys give the same bit.
std::uint8_t ScanCodeSynthesiser::modifiersDown() const {
    std::uint8_t down = 0;
    for (PcKey key : reportedDown_) {
        if (key == scan::kLeftShift || key == scan::kRightShift) down |= kModShift;
        if (key == scan::kLeftCtrl || key == scan::kRightCtrl) down |= kModCtrl;
        if (key == scan::kLeftAlt || key == scan::kRightAlt) down |= kModAlt;
    }
    return down;
}

// Keeps reportedDown_ free of duplicates, so one erase is enough to lift a key, and setting a
// state it already has changes nothing.
void ScanCodeSynthesiser::setDown(PcKey key, bool down) {
    const auto found = std::find(reportedDown_.begin(), reportedDown_.end(), key);
    if (down && found == reportedDown_.end()) reportedDown_.push_back(key);
    if (!down && found != reportedDown_.end()) reportedDown_.erase(found);
}

void ScanCodeSynthesiser::press(PcKey key, std::uint8_t implied, std::vector<std::uint8_t>& out) {
    for (const ModifierKey& modifier : kImpliedKeys) {
        if (implied & modifier.modifier) appendMake(modifier.key, out);
    }
    appendMake(key, out);
}

// Mirrors press(): the key is broken first and then the modifiers in reverse, so the key is never
// seen without them. Ctrl+Shift goes down as Ctrl, Shift and comes up as Shift, Ctrl.
void ScanCodeSynthesiser::release(PcKey key, std::uint8_t implied, std::vector<std::uint8_t>& out) {
    appendBreak(key, out);
    for (auto modifier = std::rbegin(kImpliedKeys); modifier != std::rend(kImpliedKeys); ++modifier) {
        if (implied & modifier->modifier) appendBreak(modifier->key, out);
    }
}

void ScanCodeSynthesiser::onEvent(const KeyEvent& event, Clock::time_point now,
                                  std::vector<std::uint8_t>& out) {
    // Leaves only modifiers the machine has not yet seen go down. If Ctrl was reported as a key of
    // its own, Ctrl-A adds just 1E; if not, Ctrl is implied and 1D comes first.
    const std::uint8_t implied =
        static_cast<std::uint8_t>(event.modifiers & kModifierMask & ~modifiersDown());
    if (event.releaseReported) {
        // A key still on a timed hold is broken before reported keys are handled. Passing its own
        // end time makes onTime() release it at once.
        if (held_) onTime(held_->until, out);
        const bool down =
            std::find(reportedDown_.begin(), reportedDown_.end(), event.key) != reportedDown_.end();
        if (event.action == KeyAction::release) {
            // A release without a known press sends nothing, so no break goes out without its
            // make.
            if (!down) return;
            setDown(event.key, false);
            // The modifiers to break are those recorded at the press, not those in the release
            // event, which may have changed since.
            std::uint8_t impliedOfKey = 0;
            auto record = std::find_if(impliedOfReported_.begin(), impliedOfReported_.end(),
                                       [&](const auto& entry) { return entry.first == event.key; });
            if (record != impliedOfReported_.end()) {
                impliedOfKey = record->second;
                impliedOfReported_.erase(record);
            }
            release(event.key, impliedOfKey, out);
            return;
        }
        // A repeat sends the key's make alone, as its implied modifiers are already down. A repeat
        // for a key not known to be down also records it, so its release will be honoured.
        if (down || event.action == KeyAction::repeat) {
            appendMake(event.key, out);  // typematic
            setDown(event.key, true);
            return;
        }
        // A modifier key's event can carry its own bit. Without this test, pressing right Ctrl
        // could also make left Ctrl.
        const std::uint8_t ownImplied = isModifierKey(event.key) ? 0 : implied;
        press(event.key, ownImplied, out);
        setDown(event.key, true);
        if (ownImplied != 0) impliedOfReported_.emplace_back(event.key, ownImplied);
        return;
    }
    if (event.action == KeyAction::release) return;
    // The modifiers must match too: A followed by Ctrl-A is a new key press, not a repeat.
    if (held_ && held_->key == event.key && held_->impliedModifiers == implied) {
        appendMake(event.key, out);  // the terminal's auto-repeat: typematic
        held_->until = now + kHold;
        return;
    }
    // Only one key is held at a time, so the previous one is broken early, before the new make.
    if (held_) onTime(held_->until, out);
    press(event.key, implied, out);
    // Pause has no break to send later, so it starts no hold.
    if (event.key == scan::kPause) return;
    held_ = Held{event.key, implied, now + kHold};
}

void ScanCodeSynthesiser::onTime(Clock::time_point now, std::vector<std::uint8_t>& out) {
    // A time equal to the end counts as ended, so waking exactly at deadline() sends the break.
    if (!held_ || now < held_->until) return;
    release(held_->key, held_->impliedModifiers, out);
    held_.reset();
}

std::optional<Clock::time_point> ScanCodeSynthesiser::deadline() const {
    if (!held_) return std::nullopt;
    return held_->until;
}

void ScanCodeSynthesiser::releaseAll(std::vector<std::uint8_t>& out) {
    if (held_) onTime(held_->until, out);
    while (!reportedDown_.empty()) {
        const PcKey key = reportedDown_.back();
        // Going through onEvent() also breaks the key's recorded implied modifiers and removes it
        // from reportedDown_, which ends the loop. The empty time is harmless, as the path for
        // reported releases does not read it.
        onEvent(KeyEvent{key, 0, KeyAction::release, true}, Clock::time_point{}, out);
    }
}

}  // namespace pc::terminal
