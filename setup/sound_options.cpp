// MAIN: the sound tool, the "Setup sound" screen with its music-type chooser, and the
// "Configure Options" screen.
#include <cstdio>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "setup/frame.hpp"
#include "setup/schema.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"

namespace {

// Lets the player start the sound tool, choose the music type and switch head bobbing. Each screen
// reads its setting from G_iniFile, builds a form, runs it and destroys it, then builds it anew
// after a change so that the text shows the new value. The forms report back through G_choice, and
// changes go into the store with F_changed set; writing the file is left to the save step.
constexpr const char* TRACE_MODULE = MAIN_MODULE;

// The tool is looked for in the current directory only.
constexpr char SOUND_TOOL_PATH[] = ".\\setsound.exe";
constexpr char SOUND_TOOL_NAME[] = "setsound.exe";

constexpr const char* G_soundToolError[] = {
    "      Could not run SETSOUND.EXE!",
    ERROR_LINE_INSTALL,
    ERROR_LINE_GAME,
    NULL,
};

// The chooser shows p_item and p_help; the "Setup sound" form shows p_line for the current type.
struct T_musicTypeText {
    const char* p_item;
    const char* p_help;
    const char* p_line;
};

// Indexed by the music type.
constexpr T_musicTypeText G_musicTypeTexts[] = {
    {"No music", "Music will not be active in the game", "Music type:  No music           "},
    {"Music from the CD drive", "Stream music from the CD drive while playing.",
     "Music type:  CDROM digital sound"},
    {"MIDI music", "Use the internal FM synthesis of the sound card for music.",
     "Music type:  MIDI wavetable     "},
};
// A music type added without its texts stops the build here instead of indexing past the table.
static_assert(sizeof G_musicTypeTexts / sizeof G_musicTypeTexts[0] == MUSIC_TYPE_MIDI + 1);

constexpr T_word32 OPTIONS_CHOICE_RETURN = 0;
constexpr T_word32 OPTIONS_CHOICE_HEAD_BOBBING = 1;

// The chooser of the music type; the "Setup sound" form ends whatever was chosen, so that it
// is built again with the new type, or left for the main menu after Esc.
void SelectSoundType(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("SelectSoundType", TRACE_MODULE, __LINE__);
    // The value -1 must be set before the form runs, as it is what remains when the player leaves
    // without choosing.
    G_choice = -1;
    T_form* p_chooser = FormCreate("  Setup music type  ", NULL, 0);
    // The type itself is the item's extraData, so G_choice can be stored directly: choosing MIDI
    // gives 2 and stores "2".
    for (T_word32 type = MUSIC_TYPE_NONE; type <= MUSIC_TYPE_MIDI; type++)
        FormAddTextSelect(p_chooser, G_musicTypeTexts[type].p_item, G_musicTypeTexts[type].p_help,
                          ChoiceCallback, type);
    FormRun(p_chooser);
    FormDestroy(p_chooser);
    if (G_choice != -1) {
        char value[8];
        std::snprintf(value, sizeof value, "%d", G_choice);
        INIFilePut(G_iniFile, SECTION_OPTIONS, KEY_MUSIC_TYPE, value);
        F_changed = TRUE;
    }
    // Ends the FormRun in PreSoundSetup, whose loop then tests the G_choice left here: 0 to 2
    // builds the form again, -1 leaves.
    FormStop(p_form);
    TraceLeave();
}

}  // namespace

void SoundSetup(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("SoundSetup", TRACE_MODULE, __LINE__);
    ClearScreen();
    char name[sizeof SOUND_TOOL_NAME];
    // The argument list takes non-const text, hence a writable copy; sizeof counts the NUL, so the
    // 12-character name fits exactly in 13.
    std::snprintf(name, sizeof name, "%s", SOUND_TOOL_NAME);
    char* arguments[] = {name, NULL};
    // Only -1, a failed start, brings up the error box; any other result of the tool is ignored.
    if (dos::spawnvp(dos::P_WAIT, SOUND_TOOL_PATH, arguments) == -1) ErrorBox(G_soundToolError);
    ClearScreen();
    TraceLeave();
}

void PreSoundSetup(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("PreSoundSetup", TRACE_MODULE, __LINE__);
    do {
        const T_byte8 musicType = SchemaGetMusicType(G_iniFile);
        // SoundSetup does not set G_choice, so only a chosen music type makes the loop run again.
        G_choice = -1;
        T_form* p_form = FormCreate("  Setup sound  ", NULL, 0);
        FormAddTextDescribe(p_form, G_musicTypeTexts[musicType].p_line);
        FormAddDivider(p_form, "");
        FormAddTextSelect(p_form, "Setup sound drivers", "Configure sound drivers using the HMI sound tool.",
                          SoundSetup, 0);
        FormAddTextSelect(p_form, "Change music type", "Declare the type of music that fits your computer.",
                          SelectSoundType, 0);
        FormRun(p_form);
        FormDestroy(p_form);
    } while (G_choice != -1);
    TraceLeave();
}

void ConfigureOptions(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("ConfigureOptions", TRACE_MODULE, __LINE__);
    // Any value other than OPTIONS_CHOICE_RETURN would do; it lets the loop start.
    G_choice = -1;
    while (G_choice != static_cast<T_sword16>(OPTIONS_CHOICE_RETURN)) {
        // Return is the preset answer, so Esc leaves the screen just as the last item does.
        G_choice = OPTIONS_CHOICE_RETURN;
        const T_truth isBobOff = SchemaGetBobOff(G_iniFile);
        char text[24];
        // "NO " is padded to the width of "YES", which keeps the item the same length after a
        // toggle.
        std::snprintf(text, sizeof text, "Head bobbing: [%s]", isBobOff ? "NO " : "YES");
        T_form* p_form = FormCreate("  Configure Options  ", NULL, 0);
        FormAddTextSelect(p_form, text, "Toggle head bobbing.", ChoiceCallback, OPTIONS_CHOICE_HEAD_BOBBING);
        FormAddDivider(p_form, "");
        FormAddTextSelect(p_form, "Return to main menu ...", "Go back to the main menu.", ChoiceCallback,
                          OPTIONS_CHOICE_RETURN);
        FormRun(p_form);
        FormDestroy(p_form);
        if (G_choice == static_cast<T_sword16>(OPTIONS_CHOICE_HEAD_BOBBING)) {
            // The key stores "off", the reverse of the text shown: with [YES] on screen this
            // writes "1", and the next pass shows [NO ].
            INIFilePut(G_iniFile, SECTION_OPTIONS, KEY_BOB_OFF, isBobOff ? "0" : "1");
            F_changed = TRUE;
            G_choice = -1;
        }
    }
    TraceLeave();
}
