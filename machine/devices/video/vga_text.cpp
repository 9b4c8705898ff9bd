// The VGA text page and attribute controller.
#include "machine/devices/video/vga_text.hpp"

#include <algorithm>
#include <iterator>

#include "machine/core/memory_map.hpp"
#include "machine/core/ports.hpp"
#include "machine/core/screen_seam.hpp"
#include "machine/pc.hpp"

namespace pc::video {

namespace {

// Mode 3 as the video BIOS sets it: the EGA palette (brown at 14h, the bright colours at
// 38h-3Fh), line graphics and blinking on, all four planes shown.
// clang-format off
constexpr std::uint8_t kModeThreeRegisters[kAttributeRegisterCount] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, kLineGraphics | kBlinkEnable, 0x00, 0x0F, 0x08, 0x00,
};
// clang-format on

class Ports final : public ports::Device {
public:
    std::uint8_t read(std::uint16_t port) override {
        AttributeController& controller = attributeController();
        if (port == kInputStatusPort) {
            // Resets the flip-flop; the retrace bits alternate so that a wait for the
            // retrace, or for its end, always ends.
            controller.dataNext = 0;
            controller.retraceToggle ^= 1;
            return controller.retraceToggle ? (kDisplayDisabled | kVerticalRetrace) : 0;
        }
        if (port == kAttributeAddressPort) return controller.address;
        const std::uint8_t index = controller.address & kAttributeIndexMask;
        return index < kAttributeRegisterCount ? controller.registers[index] : 0;
    }

    void write(std::uint16_t port, std::uint8_t value) override {
        if (port != kAttributeAddressPort) return;
        screen::touch();
        AttributeController& controller = attributeController();
        if (controller.dataNext == 0) {
            controller.address = value & (kAttributeIndexMask | kPaletteAddressSource);
        } else {
            const std::uint8_t index = controller.address & kAttributeIndexMask;
            if (index < kAttributeRegisterCount) controller.registers[index] = value;
        }
        controller.dataNext ^= 1;
    }
};

Ports g_ports;

}  // namespace

Cell* textPage() { return static_cast<Cell*>(hostPointer(MK_FP(map::kTextSegment, 0))); }

AttributeController& attributeController() {
    return *static_cast<AttributeController*>(hostPointer(map::kAttributeControllerState));
}

bool blinkEnabled() { return attributeController().registers[kModeControlRegister] & kBlinkEnable; }

void initialiseSession() {
    std::fill_n(textPage(), kCells, Cell{kBlankCharacter, kDefaultAttribute});
    AttributeController& controller = attributeController();
    controller = AttributeController{};
    controller.address = kPaletteAddressSource;
    std::copy(std::begin(kModeThreeRegisters), std::end(kModeThreeRegisters), controller.registers);
}

void install() {
    ports::attach(kAttributeAddressPort, kAttributeDataReadPort, &g_ports);
    ports::attach(kInputStatusPort, kInputStatusPort, &g_ports);
}

bool pageUntouched() {
    const Cell* page = textPage();
    return std::all_of(page, page + kCells, [](Cell cell) {
        return cell == Cell{kBlankCharacter, kDefaultAttribute};
    });
}

void noticeDrawing() {
    if (!screen::active() && !pageUntouched()) screen::touch();
}

}  // namespace pc::video
