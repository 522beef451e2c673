#include "password/entpass.h"

namespace vantera {

// Accepts at once until the prompt window exists.
void ShowPasswordPrompt(Program& program) { program.promptResult = 1; }

}  // namespace vantera
