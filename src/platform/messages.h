// What the programs say on their own streams, in one form for all of them.
//
// Manual
// ------
// Every line a program writes to stdout or stderr for a person begins with the name it
// was invoked as and a colon: a product run as zebra.scr says "zebra.scr: no clip ...",
// wherever in the program the line is made. ProgramName is that name: the last part of
// argv[0] as the C library keeps it from the start (a symbolic link counts under its own
// name), "vantera" when argv[0] is empty. It is fixed for the life of the process and
// may be read from any thread.
//
// The options a person types have one form in every program:
//   - "--version" prints VersionLine(): "NAME (Vantera) 1.0", the product title and the
//     version of the build;
//   - "--help" prints the program's usage, whose first line is "usage: NAME ..." and each
//     further form "       NAME ..." under it;
//   - an option the program does not know is one line on stderr, UnknownOptionLine, and
//     the exit status kUsageStatus; so is any other command line it cannot follow
//     (UsageProblemLine: an option without its value, a missing argument). Nothing else
//     happens then: no window opens, nothing is written.
#pragma once

#include <string>
#include <string_view>

namespace vantera {

// The exit status of a command line the program cannot follow.
constexpr int kUsageStatus = 2;

const char* ProgramName();
// "NAME (Vantera) 1.0".
std::string VersionLine();
// "NAME: PROBLEM (--help lists the options)": a command line the program cannot follow.
std::string UsageProblemLine(std::string_view problem);
// "NAME: unknown option OPTION (--help lists the options)".
std::string UnknownOptionLine(std::string_view option);

}  // namespace vantera
