// The key word table of the BIOS keyboard handler (US layout).
#include "machine/bios/key_words.hpp"

#include <array>

#include "machine/bios/keyboard_data.hpp"

namespace pc::bios::keyboard {

namespace {

struct Columns {
    std::uint16_t plain, shift, ctrl, alt;
};

// Set-1 scans 00h-58h; an all-zero row is a key with no word (modifiers, locks, SysRq).
constexpr std::array<Columns, 0x59> kWords = {{
    {0, 0, 0, 0},                      // 00
    {0x011B, 0x011B, 0x011B, 0x01F0},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0EF0},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0},       // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 Q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 W
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 E
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 R
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 T
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 Y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 U
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 I
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 O
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 P
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1AF0},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1BF0},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0},       // 1C Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E A
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F S
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 D
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 F
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 G
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 H
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 J
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 K
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 L
    {0x273B, 0x273A, 0, 0x27F0},       // 27 ; :
    {0x2827, 0x2822, 0, 0x28F0},       // 28 ' "
    {0x2960, 0x297E, 0, 0x29F0},       // 29 ` ~
    {0, 0, 0, 0},                      // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2BF0},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C Z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D X
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E C
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F V
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 B
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 N
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 M
    {0x332C, 0x333C, 0, 0x33F0},       // 33 , <
    {0x342E, 0x343E, 0, 0x34F0},       // 34 . >
    {0x352F, 0x353F, 0, 0x35F0},       // 35 / ?
    {0, 0, 0, 0},                      // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x37F0},  // 37 keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0, 0, 0, 0},                      // 3A CapsLock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0, 0, 0, 0},                      // 45 NumLock
    {0, 0, 0, 0},                      // 46 ScrollLock
    {0x4700, 0x4737, 0x7700, 0},       // 47 keypad 7 / Home
    {0x4800, 0x4838, 0x8D00, 0},       // 48 keypad 8 / Up
    {0x4900, 0x4939, 0x8400, 0},       // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4AF0},  // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},       // 4B keypad 4 / Left
    {0x4CF0, 0x4C35, 0x8F00, 0},       // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},       // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4EF0},  // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},       // 4F keypad 1 / End
    {0x5000, 0x5032, 0x9100, 0},       // 50 keypad 2 / Down
    {0x5100, 0x5133, 0x7600, 0},       // 51 keypad 3 / PgDn
    {0x5200, 0x5230, 0x9200, 0},       // 52 keypad 0 / Ins
    {0x5300, 0x532E, 0x9300, 0},       // 53 keypad . / Del
    {0, 0, 0, 0},                      // 54 SysRq
    {0, 0, 0, 0},                      // 55
    {0x565C, 0x567C, 0, 0},            // 56 102nd key
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
}};

// Grey keys: the scan codes their Ctrl combination gives, by E0 scan 47h-53h.
constexpr std::array<std::uint8_t, 13> kGreyCtrlScans = {0x77, 0x8D, 0x84, 0,    0x73, 0,   0x74,
                                                         0,    0x75, 0x91, 0x76, 0x92, 0x93};

constexpr bool isLetter(std::uint8_t scan) {
    return (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
}

std::uint16_t greyWord(std::uint8_t scan, std::uint8_t shiftFlags) {
    const bool alt = shiftFlags & kAltDown;
    const bool ctrl = shiftFlags & kCtrlDown;
    if (scan == 0x1C) return alt ? 0xA600 : ctrl ? 0xE00A : 0xE00D;  // keypad Enter
    if (scan == 0x35) return alt ? 0xA400 : ctrl ? 0x9500 : 0xE02F;  // keypad /
    if (scan < 0x47 || scan > 0x53 || kGreyCtrlScans[scan - 0x47] == 0) return 0;
    if (alt) return static_cast<std::uint16_t>((scan + 0x50) << 8);
    const std::uint8_t wordScan = ctrl ? kGreyCtrlScans[scan - 0x47] : scan;
    return static_cast<std::uint16_t>(wordScan << 8 | kGreyKeyCharacter);
}

}  // namespace

int keypadDigit(std::uint8_t scan) {
    constexpr std::array<int, 13> kDigits = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
    if (scan < 0x47 || scan > 0x53) return -1;
    return kDigits[scan - 0x47];
}

std::uint16_t keyWord(std::uint8_t scan, bool extended, std::uint8_t shiftFlags) {
    if (extended) return greyWord(scan, shiftFlags);
    if (scan >= kWords.size()) return 0;
    const Columns& columns = kWords[scan];
    const bool shift = shiftFlags & (kLeftShiftDown | kRightShiftDown);
    if (shiftFlags & kAltDown) return keypadDigit(scan) >= 0 ? 0 : columns.alt;
    if (shiftFlags & kCtrlDown) return columns.ctrl;
    bool shifted = shift;
    if (isLetter(scan) && (shiftFlags & kCapsLockOn)) shifted = !shifted;
    if (keypadDigit(scan) >= 0 || scan == 0x53) {
        // The keypad's digits follow NumLock, which Shift inverts.
        shifted = shift != ((shiftFlags & kNumLockOn) != 0);
    }
    return shifted ? columns.shift : columns.plain;
}

}  // namespace pc::bios::keyboard
