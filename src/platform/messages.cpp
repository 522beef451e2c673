#include "platform/messages.h"

#include <errno.h>

namespace vantera {

std::string_view ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? std::string_view(name) : std::string_view("vantera");
}

std::string VersionLine() {
  return std::string(ProgramName()) + " (" + VANTERA_PRODUCT_TITLE + ") " + VANTERA_VERSION;
}

std::string UnknownOptionLine(std::string_view option) {
  return std::string(ProgramName()) + ": unknown option " + std::string(option) + " (--help lists the options)";
}

}  // namespace vantera
