// Files on disk.
#pragma once

#include "platform/files.h"

namespace vantera::posix {

class PosixFiles final : public Files {
 public:
  bool FileExists(const std::string& path) const override;
  std::optional<std::string> Read(const std::string& path) const override;
  // Writes "<name>.<random>.tmp" beside the file, fsyncs it, renames it over the file
  // (keeping the old file's permissions) and fsyncs the folder.
  bool Replace(const std::string& path, const std::string& bytes) override;
};

}  // namespace vantera::posix
