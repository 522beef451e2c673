#include "startup/program.h"

namespace vantera {

Program::~Program() {
  // Windows go first: their handlers may still read the shared texts while closing.
  mainWindow.reset();
}

}  // namespace vantera
