// A consistency walk of the DOS memory arena, for the far heap's check. Internal to the
// machine layer.
#pragma once

namespace pc::mcb {

enum class ArenaState {
    ok,       // a sound chain with at least one allocated block
    empty,    // a sound chain in which every block is free
    corrupt,  // a bad signature, a size that overruns the arena, or 'Z' before its end
};

ArenaState inspectArena();

}  // namespace pc::mcb
