#include "password/error.h"

namespace vantera {

void ShowWrongPasswordNotice(Program&) {}

}  // namespace vantera
