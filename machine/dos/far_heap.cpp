// The runtime library's far heap on DOS memory control blocks: every block belongs to the
// program that took it and lies in the session's megabyte.
#include "machine/core/fault.hpp"
#include "machine/core/session.hpp"
#include "machine/dos.hpp"
#include "machine/dos/mcb.hpp"
#include "machine/dos/mcb_inspect.hpp"
#include "machine/dos/runtime.hpp"
#include "machine/pc.hpp"

namespace {

constexpr unsigned long kParagraph = 16;
constexpr unsigned long kLargestBlockParagraphs = 0xFFFF;

}  // namespace

void* dos::farmalloc(unsigned long bytes) {
    if (bytes == 0) return nullptr;
    const unsigned long paragraphs = bytes / kParagraph + (bytes % kParagraph != 0 ? 1 : 0);
    const std::uint16_t segment = paragraphs > kLargestBlockParagraphs
                                      ? 0
                                      : pc::mcb::allocate(paragraphs, pc::session::currentProgram());
    if (segment == 0) {
        runtime::setLastError(kErrorNotEnoughMemory);
        return nullptr;
    }
    return pc::hostPointer(pc::MK_FP(segment, 0));
}

void dos::farfree(void* block) {
    if (block == nullptr) return;
    // Heap blocks start on a paragraph below A000:0000; nothing else can be one.
    const bool paragraphStart = pc::inMemory(block) && pc::linear(block) < pc::kConventionalTop &&
                                pc::linear(block) % kParagraph == 0;
    const auto segment = paragraphStart ? static_cast<std::uint16_t>(pc::linear(block) / kParagraph) : 0;
    if (!paragraphStart || !pc::mcb::release(segment)) pc::fault::warn("farfree: not a heap block");
}

unsigned long dos::farcoreleft() { return pc::mcb::largestFreeParagraphs() * kParagraph; }

int dos::farheapcheck() {
    switch (pc::mcb::inspectArena()) {
        case pc::mcb::ArenaState::kOk: return kHeapOk;
        case pc::mcb::ArenaState::kEmpty: return kHeapEmpty;
        case pc::mcb::ArenaState::kCorrupt: return kHeapCorrupt;
    }
    return kHeapCorrupt;
}
