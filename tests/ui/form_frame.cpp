#include "tests/ui/form_frame.hpp"

#include "ui/form.hpp"
#include "ui/graphics.hpp"

namespace testsupport {

std::vector<std::string>& FrameCalls() {
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace testsupport

void DrawBackdrop() {
    testsupport::FrameCalls().push_back("backdrop");
    GrDrawRectangle(0, 0, 79, 24, testsupport::BACKDROP_ATTRIBUTE, testsupport::BACKDROP_CHARACTER);
}

void DrawHelpLine(const char* p_text) {
    testsupport::FrameCalls().push_back(std::string("help:") + (p_text != nullptr ? p_text : "-"));
    // Blanks the whole row first, so a shorter text leaves no tail.
    GrDrawRectangle(0, 24, 79, 24, testsupport::HELP_ATTRIBUTE, ' ');
    if (p_text != nullptr) GrDrawText(0, 24, p_text, testsupport::HELP_ATTRIBUTE);
}
