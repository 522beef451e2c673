#include "startup/program.h"

#include "settings/data_dir.h"
#include "startup/muscle.h"

namespace vantera {

Program::~Program() {
  // Windows go first: their handlers may still read the shared texts while closing.
  mainWindow.reset();
}

void Program::LocateDataDirectory() {
  const DataLocation where = WorkOutDataDirectory(MhExeName(system()), system().WindowsDirectory());
  dataDir = where.dataDir;
  productCode = where.productCode;
}

}  // namespace vantera
