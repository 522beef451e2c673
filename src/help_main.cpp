// The help program: shows one help file in a window of its own (`vantera-help FILE`).
#include "platform/qt/help_window.h"

int main(int argc, char** argv) { return vantera::qt::RunHelpProgram(argc, argv); }
