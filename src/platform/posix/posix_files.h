// Files on disk.
#pragma once

#include <functional>

#include "platform/files.h"

namespace vantera::posix {

class PosixFiles final : public Files {
 public:
  bool FileExists(const std::string& path) const override;
  // Only a regular file (or a link to one) is read; a pipe or a device reads as missing.
  std::optional<std::string> Read(const std::string& path) const override;
  // Writes "<name>.<digits>.tmp" beside the file, fsyncs it, renames it over the file
  // (keeping the old file's permissions and, for root, its owner) and fsyncs the folder.
  // A new file gets mode 0600 (the umask may only narrow it). The temporary file is
  // locked (flock) until it has been renamed; a crash before the rename leaves the old
  // file as it was and a stray temporary file beside it, which the next Replace() of the
  // same file removes (when this user owns it and no writer holds its lock). A symbolic
  // link is followed: the file it names is replaced and the link stays. A file without
  // write permission is left alone (false).
  bool Replace(const std::string& path, const std::string& bytes) override;
  // The system's text for the error that made the latest failed Replace() fail.
  std::string ReplaceError() const override { return replaceError_; }

  // For tests: runs with the temporary file's name once it is written and flushed, just
  // before the rename, so that a test can stop the process at the worst moment.
  std::function<void(const std::string& tempPath)> beforeRename;

 private:
  bool Fail(int error);
  std::string replaceError_;
};

}  // namespace vantera::posix
