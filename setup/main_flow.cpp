// MAIN: start-up with the first-run rule, the main menu, the save prompt at exit, and the
// hand-over to a link driver.
#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "setup/frame.hpp"
#include "setup/keyboard_config.hpp"
#include "setup/save.hpp"
#include "setup/schema.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"
#include "ui/graphics.hpp"

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr char SETUP_BANNER[] = "Ostrel Generic Setup v1.0";

constexpr char GAME_PROGRAM[] = "questrun.exe";
constexpr char LANHOP_PROGRAM[] = "lanhop.exe";
constexpr char WIREHOP_PROGRAM[] = "wirehop.exe";

constexpr const char* G_lanhopError[] = {
    "      Could not run LANHOP.EXE!",
    ERROR_LINE_INSTALL,
    ERROR_LINE_GAME,
    NULL,
};
constexpr const char* G_wirehopError[] = {
    "      Could not run WIREHOP.EXE!",
    ERROR_LINE_INSTALL,
    ERROR_LINE_GAME,
    NULL,
};
constexpr const char* G_modemMessage[] = {
    "    Playing by modem is not supported",
    "in the demo version.  Look for full modem",
    "      support in the final product.",
    NULL,
};
constexpr const char* G_serialMessage[] = {
    "  Playing by null modem is not supported",
    "in the demo version.  Look for full modem",
    "      support in the final product.",
    NULL,
};

constexpr T_word32 SAVE_CHOICE_YES = 0;
constexpr T_word32 SAVE_CHOICE_NO = 1;

void IPrintBanner() { dos::printf("%s %s\n", SETUP_BANNER, SETUP_MAKER_NOTICE); }

// The sound tool runs once, on the first start: until [install] soundSetup exists, whatever
// its value.
void IFirstRun() {
    TraceEnter("IFirstRun", TRACE_MODULE, __LINE__);
    if (INIFileGet(G_iniFile, SECTION_INSTALL, KEY_SOUND_SETUP) == NULL) {
        SoundSetup(NULL, 0, 0);
        INIFilePut(G_iniFile, SECTION_INSTALL, KEY_SOUND_SETUP, "yes");
        if (SaveConfiguration()) {
            G_iniFile = INIFileOpen(CONFIG_FILE_NAME);
            TRACE_ASSERT(G_iniFile != INIFILE_BAD);
        }
    }
    TraceLeave();
}

void IRunMainMenu() {
    TraceEnter("IRunMainMenu", TRACE_MODULE, __LINE__);
    T_form* p_form = FormCreate("  Main Menu  ", DefaultEscCallback, 0);
    FormAddTextDescribe(p_form, "Welcome to the Vorrindale");
    FormAddTextDescribe(p_form, "setup program.  Choose an option:");
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Sound setup", "Setup the sound that will be used on this system.",
                      PreSoundSetup, 0);
    FormAddTextSelect(p_form, "Configure keyboard",
                      "Customize the keys on the keyboard for your personal preference.", ConfigureKeyboard,
                      0);
    FormAddTextSelect(p_form, "Additional options", "Configure other options such as head bobbing.",
                      ConfigureOptions, 0);
    FormAddTextSelect(p_form, "Network game", "Configure and run a networked IPX game.", NetworkGame, 0);
    FormAddTextSelect(p_form, "Modem game", "Prepare your modem and dial up a friend for 1-on-1 action.",
                      ModemGame, 0);
    FormAddTextSelect(p_form, "Serial game",
                      "Use a null modem to connect with a close friend and play a game.", SerialGame, 0);
    FormAddTextSelect(p_form, "Read update information", "Read about the latest information on this version.",
                      ReadInfo, 0);
    FormAddTextSelect(p_form, "Save and run", "Save all changes and run Vorrindale", SaveAndRun, 0);
    FormAddTextSelect(p_form, "Exit", "Quit setup return to DOS without saving.", DefaultEscCallback, 0);
    FormAddDivider(p_form, "");
    FormAddTextDescribe(p_form, "Press ESC to exit");
    FormRun(p_form);
    FormDestroy(p_form);
    TraceLeave();
}

// Puts the key codes into the store and writes config.ini and control.txt before a driver
// takes over. FALSE when config.ini could not be written: the driver would read a stale
// file, so it is not started, and the store is kept with the player's changes.
T_truth ISaveForHandOver() {
    TraceEnter("ISaveForHandOver", TRACE_MODULE, __LINE__);
    WriteKeyboardConfig();
    const T_truth isSaved = SaveConfiguration();
    if (isSaved) ClearScreen();
    TraceLeave();
    return isSaved;
}

// Replaces setup by the driver, found in the current directory only. Back here only when it
// could not be started: the configuration is then read again from the file just written.
void IStartDriver(const char* const* p_arguments, const char* const* p_error) {
    TraceEnter("IStartDriver", TRACE_MODULE, __LINE__);
    dos::execv(p_arguments[0], const_cast<char* const*>(p_arguments));
    ErrorBox(p_error);
    ClearScreen();
    G_iniFile = INIFileOpen(CONFIG_FILE_NAME);
    ReadKeyboardConfig();
    TraceLeave();
}

}  // namespace

void NetworkGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("NetworkGame", TRACE_MODULE, __LINE__);
    if (ISaveForHandOver()) {
        const char* arguments[] = {LANHOP_PROGRAM, GAME_PROGRAM, NULL};
        IStartDriver(arguments, G_lanhopError);
    }
    TraceLeave();
}

void PlaySerialGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 extraData) {
    TraceEnter("PlaySerialGame", TRACE_MODULE, __LINE__);
    if (ISaveForHandOver()) {
        TRACE_ASSERT(extraData < 5);
        const char* arguments[] = {WIREHOP_PROGRAM, G_connectionNames[extraData], GAME_PROGRAM, NULL};
        IStartDriver(arguments, G_wirehopError);
    }
    TraceLeave();
}

void SaveAndRun(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("SaveAndRun", TRACE_MODULE, __LINE__);
    PlaySerialGame(p_form, 0, CONNECTION_TYPE_SINGLE);
    TraceLeave();
}

void ModemGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("ModemGame", TRACE_MODULE, __LINE__);
    ErrorBox(G_modemMessage);
    TraceLeave();
}

void SerialGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("SerialGame", TRACE_MODULE, __LINE__);
    ErrorBox(G_serialMessage);
    TraceLeave();
}

// TRUE when the program may end: nothing changed, the player declined to save, or the save
// succeeded. A save that failed brings the main menu back with the changes kept.
T_truth SetupExitStep() {
    TraceEnter("SetupExitStep", TRACE_MODULE, __LINE__);
    T_truth mayEnd = TRUE;
    if (F_changed) {
        G_choice = -1;
        T_form* p_form = FormCreate("  Save changes?  ", NULL, 0);
        FormAddTextSelect(p_form, "Yes", "", ChoiceCallback, SAVE_CHOICE_YES);
        FormAddTextSelect(p_form, "No", "", ChoiceCallback, SAVE_CHOICE_NO);
        FormRun(p_form);
        FormDestroy(p_form);
        if (G_choice == static_cast<T_sword16>(SAVE_CHOICE_YES)) {
            WriteKeyboardConfig();
            mayEnd = SaveConfiguration();
        }
    }
    TraceLeave();
    return mayEnd;
}

void SetupOpenConfiguration() {
    TraceEnter("SetupOpenConfiguration", TRACE_MODULE, __LINE__);
    GrDisableBlink();
    G_iniFile = INIFileOpen(CONFIG_FILE_NAME);
    TRACE_ASSERT(G_iniFile != INIFILE_BAD);
    if (G_iniFile->isPartial) ConfigurationTooLargeBox();
    TraceLeave();
}

int SetupMain(int /*argc*/, char** /*argv*/) {
    TraceEnter("main", TRACE_MODULE, __LINE__);
    IPrintBanner();
    SetupOpenConfiguration();
    IFirstRun();
    ReadKeyboardConfig();
    do {
        IRunMainMenu();
    } while (!SetupExitStep());
    ClearScreen();
    IPrintBanner();
    TraceLeave();
    return 0;
}
