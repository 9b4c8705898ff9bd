// MAIN: linksetup's menu, the serial game and modem game screens, and the hand-over. The
// screens are setup's own: the port items, the modem strings form, the frame, the save prompt
// and the hand-over to wirehop.
#include "linksetup/link_screens.hpp"

#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "machine/dos.hpp"
#include "setup/frame.hpp"
#include "setup/keyboard_config.hpp"
#include "setup/schema.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr char LINK_SETUP_BANNER[] = "Ostrel Link Setup v1.0";

// The modem game screen: the phone number field follows the title, the four port items, a
// divider, "Modem strings", a divider and its label.
constexpr T_word16 MODEM_GAME_PHONE_ITEM = 9;

constexpr const char* G_noNumberMessage[] = {
    "     There is no number to dial!",
    "Type the phone number of your friend's",
    "    modem into the Phone number field.",
    NULL,
};

void IPrintBanner() { dos::printf("%s %s\n", LINK_SETUP_BANNER, SETUP_MAKER_NOTICE); }

// Puts the typed phone number into [serial] phonenum when it differs from the stored one.
void IStorePhoneNumber(T_form* p_form) {
    TraceEnter("IStorePhoneNumber", TRACE_MODULE, __LINE__);
    const char* p_text = FormGetText(p_form, MODEM_GAME_PHONE_ITEM);
    const char* p_stored = INIFileGet(G_iniFile, SECTION_SERIAL, KEY_PHONE_NUMBER);
    if (p_stored == NULL) p_stored = "";
    if (std::strcmp(p_text, p_stored) != 0 && !IsValueShownCut(p_text, p_stored)) {
        INIFilePut(G_iniFile, SECTION_SERIAL, KEY_PHONE_NUMBER, p_text);
        F_changed = TRUE;
    }
    TraceLeave();
}

// The escape callback of the modem game screen: the number typed is kept.
void IModemGameEscape(T_form* p_form, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("IModemGameEscape", TRACE_MODULE, __LINE__);
    IStorePhoneNumber(p_form);
    FormStop(p_form);
    TraceLeave();
}

void IOpenModemStrings(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("IOpenModemStrings", TRACE_MODULE, __LINE__);
    SetupModemStrings();
    TraceLeave();
}

// "Dial" and "Wait for a call": the number is stored, then everything is saved and wirehop
// takes over. Dialling needs a number.
void IStartModemGame(T_form* p_form, T_word16 index, T_word32 extraData) {
    TraceEnter("IStartModemGame", TRACE_MODULE, __LINE__);
    IStorePhoneNumber(p_form);
    if (extraData == CONNECTION_TYPE_DIAL && FormGetText(p_form, MODEM_GAME_PHONE_ITEM)[0] == '\0') {
        ErrorBox(G_noNumberMessage);
    } else {
        PlaySerialGame(p_form, index, extraData);
    }
    TraceLeave();
}

void ISerialGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("ISerialGame", TRACE_MODULE, __LINE__);
    T_form* p_form = FormCreate("  Serial Game  ", NULL, 0);
    AddPortToForm(p_form);
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Host the game",
                      "Start the game here; your friend chooses Join the game on the other end.",
                      PlaySerialGame, CONNECTION_TYPE_DIRECT_MASTER);
    FormAddTextSelect(p_form, "Join the game",
                      "Join the game your friend hosts on the other end of the cable.", PlaySerialGame,
                      CONNECTION_TYPE_DIRECT_SLAVE);
    FormRun(p_form);
    FormDestroy(p_form);
    TraceLeave();
}

void IModemGame(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("IModemGame", TRACE_MODULE, __LINE__);
    T_form* p_form = FormCreate("  Modem Game  ", IModemGameEscape, 0);
    AddPortToForm(p_form);
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Modem strings", "Choose your modem and the commands that are sent to it.",
                      IOpenModemStrings, 0);
    FormAddDivider(p_form, "");
    FormAddTextDescribe(p_form, "Phone number:");
    const char* p_phone = INIFileGet(G_iniFile, SECTION_SERIAL, KEY_PHONE_NUMBER);
    char phone[FRAME_MAX_ITEM_TEXT + 1];
    std::snprintf(phone, sizeof phone, "%s", p_phone != NULL ? p_phone : "");
    FormAddTextEdit(p_form, phone, "Enter the phone number of your friend's modem.", NULL, 0);
    TRACE_ASSERT(p_form->numItems == MODEM_GAME_PHONE_ITEM + 1);
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Dial", "Call your friend's number and start the game when the modems connect.",
                      IStartModemGame, CONNECTION_TYPE_DIAL);
    FormAddTextSelect(p_form, "Wait for a call", "Wait for your friend's call, answer it and start the game.",
                      IStartModemGame, CONNECTION_TYPE_ANSWER);
    FormRun(p_form);
    FormDestroy(p_form);
    TraceLeave();
}

void IRunLinkMenu() {
    TraceEnter("IRunLinkMenu", TRACE_MODULE, __LINE__);
    T_form* p_form = FormCreate("  Link Setup  ", DefaultEscCallback, 0);
    FormAddTextDescribe(p_form, "Play Vorrindale with a friend over a");
    FormAddTextDescribe(p_form, "cable or a modem.  Choose an option:");
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Serial game (null modem)",
                      "Connect two computers with a null modem cable and play a game.", ISerialGame, 0);
    FormAddTextSelect(p_form, "Modem game", "Prepare your modem and dial up a friend for 1-on-1 action.",
                      IModemGame, 0);
    FormAddTextSelect(p_form, "Exit", "Quit and return to DOS; you are asked whether to save changes.",
                      DefaultEscCallback, 0);
    FormAddDivider(p_form, "");
    FormAddTextDescribe(p_form, "Press ESC to exit");
    FormRun(p_form);
    FormDestroy(p_form);
    TraceLeave();
}

}  // namespace

int LinkSetupMain(int /*argc*/, char** /*argv*/) {
    TraceEnter("main", TRACE_MODULE, __LINE__);
    IPrintBanner();
    SetupOpenConfiguration();
    ReadKeyboardConfig();
    do {
        IRunLinkMenu();
    } while (!SetupExitStep());
    ClearScreen();
    IPrintBanner();
    TraceLeave();
    return 0;
}
