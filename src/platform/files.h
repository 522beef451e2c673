// Whole-file access for the settings store and the file-exists test.
//
// Manual
// ------
// Paths are plain texts with "/" between folders. Replace() writes a sibling temporary
// file, flushes it and renames it over the target, so a reader sees either the old or
// the new contents, never a half-written file. Nothing here creates a folder.
#pragma once

#include <optional>
#include <string>

namespace vantera {

class Files {
 public:
  virtual ~Files() = default;
  // True when a file (not a folder) of that name exists.
  virtual bool FileExists(const std::string& path) const = 0;
  // The file's bytes; nothing when it is missing or unreadable.
  virtual std::optional<std::string> Read(const std::string& path) const = 0;
  // Replaces the file's contents atomically; false when it could not (missing folder,
  // no permission, disk full), and then the file is as it was.
  virtual bool Replace(const std::string& path, const std::string& bytes) = 0;
  // Why the latest Replace() that failed did, in words ("No space left on device");
  // empty when it is not known.
  virtual std::string ReplaceError() const { return {}; }
};

}  // namespace vantera
