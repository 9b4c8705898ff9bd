// A consistency walk of the DOS memory arena, for the far heap's check. Internal to the
// machine layer.
#pragma once

namespace pc::mcb {

enum class ArenaState {
    kOk,       // a sound chain with at least one allocated block
    kEmpty,    // a sound chain in which every block is free
    kCorrupt,  // a bad signature, a size that overruns the arena, or 'Z' before its end
};

ArenaState inspectArena();

}  // namespace pc::mcb
