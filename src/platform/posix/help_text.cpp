/*
 * Turns one help file into plain text on a stream. The file is read whole, recognised, then
 * parsed, and each stage returns at once on failure, so nothing reaches `out` unless at least one
 * topic was parsed.
 */
#include "platform/posix/help_text.h"

#include <span>

#include "helpfile/legacy_help.h"
#include "platform/posix/help_program.h"

namespace vantera::posix {

int ExportHelpText(const std::string& program, const std::string& path, std::ostream& out,
                   std::ostream& err) {
  const std::string prefix = program + ": " + path + ": ";
  const FileRead read = ReadHelpFile(path);
  switch (read.status) {
    case FileRead::Status::Ok:
      break;
    case FileRead::Status::Missing:
      err << prefix << "no such file\n";
      return 2;
    case FileRead::Status::NotAFile:
      err << prefix << "not a file\n";
      return 2;
    case FileRead::Status::TooLarge:
      err << prefix << "too large to read\n";
      return 2;
    default:
      err << prefix << "cannot be read\n";
      return 2;
  }
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(read.bytes.data()),
                        read.bytes.size());
  if (!helpfile::LooksLikeLegacyHelp(bytes)) {
    err << prefix << "not a help file of the legacy compiled format\n";
    return 2;
  }
  const helpfile::LegacyHelp help = helpfile::ReadLegacyHelp(bytes);
  if (help.topics.empty()) {
    err << prefix << "no topic of the help file can be read"
        << (help.problems.empty() ? std::string() : " (" + help.problems.front() + ")") << "\n";
    return 2;
  }
  // Problems found beside readable topics are only reported and leave the exit status at 0.
  for (const auto& problem : help.problems) err << prefix << problem << "\n";
  for (const auto& topic : help.topics) out << "\f\n" << topic.title << "\n" << helpfile::TopicText(topic);
  // The flush brings out write errors that buffering still hides. Without it a full disk could go
  // unnoticed by the test below and the status would be 0.
  out.flush();
  if (!out) {
    err << program << ": cannot write the text\n";
    return 1;
  }
  return 0;
}

}  // namespace vantera::posix
