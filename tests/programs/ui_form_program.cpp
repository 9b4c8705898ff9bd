// A small program built on ui/: one form with a line of text, a name field and two choices,
// for the end-to-end test that types into it in a real terminal.
#include <cstdio>
#include <cstring>

#include "common/debugbor.hpp"
#include "machine/pc.hpp"
#include "ui/form.hpp"
#include "ui/graphics.hpp"

namespace {

constexpr char TRACE_MODULE[] = "UITEST";
constexpr T_byte8 BACKDROP_ATTRIBUTE = 0x08;
constexpr T_byte8 BACKDROP_CHARACTER = 0xB1;
constexpr T_byte8 HELP_ATTRIBUTE = 0x70;

char G_greeting[FORM_ITEM_TEXT_SIZE];

void SayHello(T_form* p_form, T_word16, T_word32) {
    TraceEnter("SayHello", TRACE_MODULE, __LINE__);
    std::snprintf(G_greeting, sizeof G_greeting, "Hello, %s!", FormGetText(p_form, 2));
    FormChangeText(p_form, 1, G_greeting);
    TraceLeave();
}

void Quit(T_form* p_form, T_word16, T_word32) {
    TraceEnter("Quit", TRACE_MODULE, __LINE__);
    FormStop(p_form);
    TraceLeave();
}

int UiFormProgram(int, char**) {
    TraceEnter("main (ui form program)", TRACE_MODULE, __LINE__);
    GrDisableBlink();
    T_form* p_form = FormCreate("UI test", NULL, 0);
    FormAddTextDescribe(p_form, "Type a name, then say hello.");
    FormAddTextEdit(p_form, "", "Your name", NULL, 0);
    FormAddTextSelect(p_form, "Say hello", "Greets the name", SayHello, 0);
    FormAddTextSelect(p_form, "Quit", "Ends the program", Quit, 0);
    FormRun(p_form);
    FormDestroy(p_form);
    TraceLeave();
    return 0;
}

}  // namespace

// The screen around the form: a shaded backdrop and the help text centred on the last row.
void DrawBackdrop() {
    GrDrawRectangle(0, 0, 79, 24, BACKDROP_ATTRIBUTE, BACKDROP_CHARACTER);
    GrDrawRectangle(0, 24, 79, 24, HELP_ATTRIBUTE, ' ');
}

void DrawHelpLine(const char* p_text) {
    GrDrawRectangle(0, 24, 79, 24, HELP_ATTRIBUTE, ' ');
    if (p_text != NULL) {
        GrDrawText(static_cast<T_word16>(SCREEN_WIDTH - std::strlen(p_text)) / 2, 24, p_text, HELP_ATTRIBUTE);
    }
}

int main(int argc, char** argv) { return pc::run(argc, argv, UiFormProgram); }
