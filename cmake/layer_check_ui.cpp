// The layer check of ui: the form engine calls two routines that each program using it
// provides; here they do nothing.
#include "ui/form.hpp"

void DrawBackdrop() {}
void DrawHelpLine(const char*) {}
