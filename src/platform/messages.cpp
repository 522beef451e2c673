/*
 * Composes each text from ProgramName, which falls back to a fixed name for null as well as empty.
 * UnknownOptionLine only words the problem and leaves the framing to UsageProblemLine. None adds a
 * newline.
 */
#include "platform/messages.h"

#include <errno.h>

namespace vantera {

const char* ProgramName() {
  const char* name = program_invocation_short_name;
  return name && *name ? name : "vantera";
}

std::string VersionLine() {
  return std::string(ProgramName()) + " (" + VANTERA_PRODUCT_TITLE + ") " + VANTERA_VERSION;
}

std::string UsageProblemLine(std::string_view problem) {
  return std::string(ProgramName()) + ": " + std::string(problem) + " (--help lists the options)";
}

std::string UnknownOptionLine(std::string_view option) { return UsageProblemLine("unknown option " + std::string(option)); }

}  // namespace vantera
