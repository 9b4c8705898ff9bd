// GRAPHICS: boxes, dividers, shadows and strings drawn cell by cell into text video memory,
// the cursor through INT 10h, and the attribute controller's blink bit.
#include "ui/graphics.hpp"

#include "common/debugbor.hpp"
#include "machine/pc.hpp"

namespace {

constexpr char TRACE_MODULE[] = "GRAPHICS";

constexpr T_byte8 VIDEO_BIOS_INTERRUPT = 0x10;
constexpr T_byte8 VIDEO_SET_CURSOR_POSITION = 0x02;

// The VGA attribute controller: reading the input status register puts the address/data
// flip-flop into the address state; the address port then takes an index, whose bit 5 keeps
// the palette addressed by the display (the screen stays on).
constexpr T_word16 VGA_INPUT_STATUS_1 = 0x3DA;
constexpr T_word16 VGA_ATTRIBUTE_ADDRESS = 0x3C0;
constexpr T_word16 VGA_ATTRIBUTE_DATA_READ = 0x3C1;
constexpr T_byte8 VGA_ATTRIBUTE_MODE_CONTROL = 0x10;
constexpr T_byte8 VGA_PALETTE_ADDRESS_SOURCE = 0x20;
constexpr T_byte8 VGA_MODE_LINE_GRAPHICS = 0x04;  // column 9 repeats column 8 for 0xC0-0xDF
constexpr T_byte8 VGA_MODE_BLINK = 0x08;          // attribute bit 7 blinks instead of brightening

void IGrPutCell(T_word16 x, T_word16 y, T_byte8 character, T_byte8 attribute) {
    const T_word16 offset = static_cast<T_word16>(y * SCREEN_BYTES_PER_ROW + x * SCREEN_BYTES_PER_CELL);
    pc::pokeb(SCREEN_SEGMENT, offset, character);
    pc::pokeb(SCREEN_SEGMENT, static_cast<T_word16>(offset + 1), attribute);
}

}  // namespace

void GrDrawRectangle(T_word16 x1, T_word16 y1, T_word16 x2, T_word16 y2, T_byte8 attribute,
                     T_byte8 character) {
    TraceEnter("GrDrawRectangle", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(x1 <= x2);
    TRACE_ASSERT(y1 <= y2);
    TRACE_ASSERT(x2 < SCREEN_WIDTH);
    TRACE_ASSERT(y2 < SCREEN_HEIGHT);
    for (T_word16 y = y1; y <= y2; y++) {
        for (T_word16 x = x1; x <= x2; x++) IGrPutCell(x, y, character, attribute);
    }
    TraceLeave();
}

void GrDrawText(T_word16 x, T_word16 y, const char* p_text, T_byte8 attribute) {
    TraceEnter("GrDrawText", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(x < SCREEN_WIDTH);
    TRACE_ASSERT(y < SCREEN_HEIGHT);
    // No clipping: the cells run on across row ends as the bytes of the page do.
    T_word16 offset = static_cast<T_word16>(y * SCREEN_BYTES_PER_ROW + x * SCREEN_BYTES_PER_CELL);
    for (; *p_text != '\0'; p_text++) {
        pc::pokeb(SCREEN_SEGMENT, offset, static_cast<T_byte8>(*p_text));
        pc::pokeb(SCREEN_SEGMENT, static_cast<T_word16>(offset + 1), attribute);
        offset = static_cast<T_word16>(offset + SCREEN_BYTES_PER_CELL);
    }
    TraceLeave();
}

void GrDrawBox(T_word16 x1, T_word16 y1, T_word16 x2, T_word16 y2, T_byte8 attribute) {
    TraceEnter("GrDrawBox", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(x1 <= x2);
    TRACE_ASSERT(y1 <= y2);
    TRACE_ASSERT(x2 < SCREEN_WIDTH);
    TRACE_ASSERT(y2 < SCREEN_HEIGHT);
    for (T_word16 y = y1; y <= y2; y++) {
        for (T_word16 x = x1; x <= x2; x++) {
            if (y == y1) {
                IGrPutCell(x, y,
                           x == x1   ? GR_CHAR_TOP_LEFT
                           : x == x2 ? GR_CHAR_TOP_RIGHT
                                     : GR_CHAR_HORIZONTAL,
                           attribute);
            } else if (y == y2) {
                IGrPutCell(x, y,
                           x == x1   ? GR_CHAR_BOTTOM_LEFT
                           : x == x2 ? GR_CHAR_BOTTOM_RIGHT
                                     : GR_CHAR_HORIZONTAL,
                           attribute);
            } else if (x == x1 || x == x2) {
                IGrPutCell(x, y, GR_CHAR_VERTICAL, attribute);
            }
        }
    }
    TraceLeave();
}

void GrDrawDivider(T_word16 x1, T_word16 y, T_word16 x2, T_byte8 attribute) {
    TraceEnter("GrDrawDivider", TRACE_MODULE, __LINE__);
    // The row is checked under the name the other routines give their rows.
    const T_word16 y1 = y;
    TRACE_ASSERT(x1 < x2);
    TRACE_ASSERT(x2 < SCREEN_WIDTH);
    TRACE_ASSERT(y1 < SCREEN_HEIGHT);
    IGrPutCell(x1, y, GR_CHAR_DIVIDER_LEFT, attribute);
    for (T_word16 x = static_cast<T_word16>(x1 + 1); x < x2; x++)
        IGrPutCell(x, y, GR_CHAR_HORIZONTAL, attribute);
    IGrPutCell(x2, y, GR_CHAR_DIVIDER_RIGHT, attribute);
    TraceLeave();
}

void GrDrawShadedBox(T_word16 left, T_word16 top, T_word16 right, T_word16 bottom, T_byte8 boxAttribute,
                     T_byte8 fillCharacter, T_byte8 shadowAttribute, T_byte8 shadowCharacter) {
    TraceEnter("GrDrawShadedBox", TRACE_MODULE, __LINE__);
    // Unsigned, so that a box given right to left wraps to a large width as in 16-bit
    // arithmetic and is stopped by the rectangle checks instead.
    const unsigned x1 = left, y1 = top, x2 = right, y2 = bottom;
    // The check's text is its failure message, spaced as the program has always shown it.
    // clang-format off
    TRACE_ASSERT((x2-x1) >= 3);
    TRACE_ASSERT((y2-y1) >= 3);
    // clang-format on
    GrDrawBox(x1, y1, x2, y2, boxAttribute);
    GrDrawRectangle(x1 + 1, y1 + 1, x2 - 1, y2 - 1, boxAttribute, fillCharacter);
    GrDrawRectangle(x2 + 1, y1 + 1, x2 + 2, y2 + 1, shadowAttribute, shadowCharacter);
    GrDrawRectangle(x1 + 2, y2 + 1, x2, y2 + 1, shadowAttribute, shadowCharacter);
    TraceLeave();
}

void GrSetCursorPosition(T_word16 x, T_word16 y) {
    TraceEnter("GrSetCursorPosition", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(x < SCREEN_WIDTH);
    TRACE_ASSERT(y < SCREEN_HEIGHT);
    pc::Registers registers;
    registers.ah() = VIDEO_SET_CURSOR_POSITION;
    registers.bh() = 0;
    registers.dh() = static_cast<T_byte8>(y);
    registers.dl() = static_cast<T_byte8>(x);
    pc::int86(VIDEO_BIOS_INTERRUPT, registers);
    TraceLeave();
}

void GrDisableBlink() {
    pc::inp(VGA_INPUT_STATUS_1);
    pc::outp(VGA_ATTRIBUTE_ADDRESS, VGA_ATTRIBUTE_MODE_CONTROL | VGA_PALETTE_ADDRESS_SOURCE);
    T_byte8 mode = pc::inp(VGA_ATTRIBUTE_DATA_READ);
    mode = static_cast<T_byte8>((mode | VGA_MODE_LINE_GRAPHICS) & ~VGA_MODE_BLINK);
    pc::outp(VGA_ATTRIBUTE_ADDRESS, mode);
}
