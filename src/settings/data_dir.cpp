/*
 * Cuts the program's path down to its base name, which serves both as the data folder's name and,
 * in capitals, as the product code.
 */
#include "settings/data_dir.h"

#include <cctype>

namespace vantera {

DataLocation WorkOutDataDirectory(std::string_view exeName, std::string_view windowsDir) {
  std::string_view stem = exeName.size() > 4 ? exeName.substr(0, exeName.size() - 4) : "";
  // "/w/abc.exe" leaves the stem "/w/abc" and the base "abc".
  const auto slash = stem.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? "" : stem.substr(slash + 1);

  DataLocation where;
  where.dataDir = std::string(windowsDir);
  if (where.dataDir.empty() || where.dataDir.back() != '/') where.dataDir += '/';
  where.dataDir += base;
  where.productCode.reserve(base.size());
  // The unsigned type matters: toupper is undefined for negative char values.
  for (unsigned char c : base) where.productCode.push_back(static_cast<char>(std::toupper(c)));
  return where;
}

}  // namespace vantera
