// `vantera-help --text FILE`: every topic of a help file of the legacy compiled format as
// plain UTF-8, for reading or searching an old help file without a window.
//
// Manual
// ------
// ExportHelpText reads the file as the window does (ReadHelpFile) and writes each topic
// to `out` as a line holding only a form feed, the topic's title on a line of its own,
// then its text (helpfile::TopicText). What could not be read goes to `err`, one line
// each, after the program's name and the file's. Returns the exit status: 0 when the
// topics are written, 2 when the file cannot be read, is not of that format or holds no
// topic that can be read (one line on `err` says which), 1 when `out` cannot be written.
#pragma once

#include <ostream>
#include <string>

namespace vantera::posix {

int ExportHelpText(const std::string& program, const std::string& path, std::ostream& out,
                   std::ostream& err);

}  // namespace vantera::posix
