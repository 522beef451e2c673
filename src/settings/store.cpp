#include "settings/store.h"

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

}  // namespace vantera
