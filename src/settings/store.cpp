/*
 * Binds one path and the fixed section name to the profile functions, so callers deal in keys and
 * values alone; write results are handed back unchanged.
 */
#include "settings/store.h"

#include <vector>

#include "settings/profile.h"
#include "startup/muscle.h"

namespace vantera {

std::string SettingsStore::ReadText(std::string_view key, std::string_view defaultValue) const {
  return MhGetPrivateProfileString(files_, path_, kSettingsSection, key, defaultValue);
}

int SettingsStore::ReadInt(std::string_view key, int defaultValue) const {
  return GetPrivateProfileInt(files_, kSettingsSection, key, defaultValue, path_);
}

bool SettingsStore::WriteText(std::string_view key, std::string_view value) {
  return WritePrivateProfileString(files_, kSettingsSection, key, value, path_);
}

bool SettingsStore::WriteTexts(std::span<const Entry> entries) {
  std::vector<ProfileEntry> lines;
  lines.reserve(entries.size());
  // These are views into the strings of entries, which must stay alive until the write below
  // returns.
  for (const auto& [key, value] : entries) lines.push_back({key, value});
  return WritePrivateProfileKeys(files_, kSettingsSection, lines, path_);
}

}  // namespace vantera
