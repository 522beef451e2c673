// The settings store: section "settings" of the data directory's settings.ini.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"

namespace vantera {

class SettingsStore {
 public:
  SettingsStore(Files& files, std::string settingsPath)
      : files_(files), path_(std::move(settingsPath)) {}

  // The stored text, or the default when the key is absent.
  std::string ReadText(std::string_view key, std::string_view defaultValue) const;
  // The platform's integer read: the leading number; absent key: the default.
  int ReadInt(std::string_view key, int defaultValue) const;
  // Replaces that key's line only; false when the write failed (nothing is reported).
  bool WriteText(std::string_view key, std::string_view value);
  // Key and value pairs, written in that order in one replacement of the file (a crash
  // leaves all of them or none); each replaces that key's line only. False when one of
  // them was not written.
  using Entry = std::pair<std::string, std::string>;
  bool WriteTexts(std::span<const Entry> entries);

  const std::string& Path() const { return path_; }

 private:
  Files& files_;
  std::string path_;
};

constexpr std::string_view kSettingsSection = "settings";

}  // namespace vantera
