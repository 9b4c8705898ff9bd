// setsound: the stand-in sound tool that setup starts. One screen picks the sound device and
// the music device from short lists; "Save and exit" writes them to sound.cfg, Esc leaves
// without a change.
#include <cstdio>
#include <string_view>

#include "common/inifile.hpp"
#include "machine/pc.hpp"
#include "ui/form.hpp"
#include "ui/graphics.hpp"

namespace {

constexpr char SOUND_FILE_NAME[] = "sound.cfg";
constexpr char SOUND_CATEGORY[] = "devices";
constexpr char SOUND_KEY_DIGITAL[] = "digital";
constexpr char SOUND_KEY_MUSIC[] = "music";

// The position in each list is the device number used throughout, and the text itself is what goes
// into the file. Entry 0 is the fallback, and the closing NULL ends every loop over the list.
// Rewording an entry makes a file saved with the old wording fall back to entry 0.
constexpr const char* G_digitalDevices[] = {
    "No sound", "Sound Blaster", "Sound Blaster 16", "Gravis UltraSound", "Pro Audio Spectrum", NULL,
};
constexpr const char* G_musicDevices[] = {
    "No music device", "AdLib FM synthesis", "General MIDI (MPU-401)", "Roland MT-32", NULL,
};

constexpr T_word32 SOUND_ITEM_DIGITAL = 0;
constexpr T_word32 SOUND_ITEM_MUSIC = 1;
constexpr T_word32 SOUND_ITEM_SAVE = 2;

constexpr T_byte8 SOUND_ATTRIBUTE_BAR = 0x1F;       // white on blue
constexpr T_byte8 SOUND_ATTRIBUTE_BACKDROP = 0x07;  // light grey on black
constexpr T_byte8 SOUND_CHARACTER_BACKDROP = 0xB0;  // light shade

// Form callbacks return nothing, so they leave their results in these variables for the code that
// ran the form.
T_iniFile G_soundFile = INIFILE_BAD;
T_word16 G_digital = 0;
T_word16 G_music = 0;
T_truth F_save = FALSE;
T_truth F_again = FALSE;
T_sword16 G_picked = -1;

// Compares whole strings, case included: "Sound Blaster 16" gives 2, not the 1 of its prefix. A
// missing key or an unknown name gives 0.
T_word16 IDeviceIndex(const char* const* p_devices, const char* p_category, const char* p_key) {
    const char* p_value = INIFileGet(G_soundFile, p_category, p_key);
    for (T_word16 i = 0; p_value != NULL && p_devices[i] != NULL; i++)
        if (std::string_view(p_devices[i]) == p_value) return i;
    return 0;
}

// Takes the list position from extraData, since the form's own index counts form items.
void IPicked(T_form* p_form, T_word16 /*index*/, T_word32 extraData) {
    G_picked = static_cast<T_sword16>(extraData);
    FormStop(p_form);
}

// A chooser of one list; the current device stays when it is left with Esc.
void IChooseDevice(const char* p_title, const char* const* p_devices, T_word16* p_current) {
    T_form* p_form = FormCreate(p_title, NULL, 0);
    for (T_word16 i = 0; p_devices[i] != NULL; i++) FormAddTextSelect(p_form, p_devices[i], "", IPicked, i);
    // Reset before each run; otherwise leaving with Esc would apply the pick of an earlier
    // chooser.
    G_picked = -1;
    FormRun(p_form);
    FormDestroy(p_form);
    if (G_picked >= 0) *p_current = static_cast<T_word16>(G_picked);
}

// Runs the chooser inside the main form's callback, then stops the main form too. A device item
// asks for another round, while the save item ends the loop.
void IMainItem(T_form* p_form, T_word16 /*index*/, T_word32 extraData) {
    if (extraData == SOUND_ITEM_DIGITAL) IChooseDevice("  Sound device  ", G_digitalDevices, &G_digital);
    if (extraData == SOUND_ITEM_MUSIC) IChooseDevice("  Music device  ", G_musicDevices, &G_music);
    if (extraData == SOUND_ITEM_SAVE) F_save = TRUE;
    F_again = extraData != SOUND_ITEM_SAVE ? TRUE : FALSE;
    FormStop(p_form);
}

// The main screen; TRUE when it must be built again to show a device just chosen.
T_truth IRunMainScreen() {
    char digital[48];
    char music[48];
    // The label is fixed text made from the current choice, so a new choice shows only after the
    // form is rebuilt.
    std::snprintf(digital, sizeof digital, "Sound device: %s", G_digitalDevices[G_digital]);
    std::snprintf(music, sizeof music, "Music device: %s", G_musicDevices[G_music]);
    T_form* p_form = FormCreate("  Sound Setup  ", NULL, 0);
    FormAddTextSelect(p_form, digital, "Choose the card that plays sound effects.", IMainItem,
                      SOUND_ITEM_DIGITAL);
    FormAddTextSelect(p_form, music, "Choose the device that plays music.", IMainItem, SOUND_ITEM_MUSIC);
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Save and exit", "Save the devices and return.", IMainItem, SOUND_ITEM_SAVE);
    FormAddTextDescribe(p_form, "Press ESC to leave without saving");
    // Esc runs no callback of this tool, so this FALSE stands and the main loop ends with F_save
    // still unset.
    F_again = FALSE;
    FormRun(p_form);
    FormDestroy(p_form);
    return F_again;
}

int SetsoundMain(int /*argc*/, char** /*argv*/) {
    GrDisableBlink();
    G_soundFile = INIFileOpen(SOUND_FILE_NAME);
    // Needs the file opened above, because the lookup reads through G_soundFile.
    G_digital = IDeviceIndex(G_digitalDevices, SOUND_CATEGORY, SOUND_KEY_DIGITAL);
    G_music = IDeviceIndex(G_musicDevices, SOUND_CATEGORY, SOUND_KEY_MUSIC);
    while (IRunMainScreen()) {
    }
    if (F_save) {
        INIFilePut(G_soundFile, SOUND_CATEGORY, SOUND_KEY_DIGITAL, G_digitalDevices[G_digital]);
        INIFilePut(G_soundFile, SOUND_CATEGORY, SOUND_KEY_MUSIC, G_musicDevices[G_music]);
    }
    // Closed on both paths; after Esc nothing has been put into it. The result decides the exit
    // code, 0 for success and 1 for failure.
    const T_truth isWritten = INIFileClose(SOUND_FILE_NAME, G_soundFile);
    GrDrawRectangle(0, 0, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, SOUND_ATTRIBUTE_BACKDROP, ' ');
    GrSetCursorPosition(0, 0);
    return isWritten ? 0 : 1;
}

}  // namespace

// The screen around the forms of this tool.
void DrawBackdrop() {
    GrDrawRectangle(0, 0, SCREEN_WIDTH - 1, 0, SOUND_ATTRIBUTE_BAR, ' ');
    GrDrawText(2, 0, "Sound driver setup", SOUND_ATTRIBUTE_BAR);
    // Covers the rows between the two bars; the bottom row is left to DrawHelpLine.
    GrDrawRectangle(0, 1, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 2, SOUND_ATTRIBUTE_BACKDROP,
                    SOUND_CHARACTER_BACKDROP);
    DrawHelpLine(NULL);
}

void DrawHelpLine(const char* p_text) {
    // Repaints the whole row first, so a shorter text leaves no remains of a longer one; NULL
    // leaves the bar empty.
    GrDrawRectangle(0, SCREEN_HEIGHT - 1, SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1, SOUND_ATTRIBUTE_BAR, ' ');
    if (p_text != NULL) GrDrawText(2, SCREEN_HEIGHT - 1, p_text, SOUND_ATTRIBUTE_BAR);
}

int main(int argc, char** argv) { return pc::run(argc, argv, SetsoundMain); }
