// Where a product's files live: the data directory, named after the program's own file
// inside the Windows directory.
#pragma once

#include <string>
#include <string_view>

namespace vantera {

struct DataLocation {
  std::string dataDir;      // ends in "/" only when the base name is empty
  std::string productCode;  // the program base name in capitals
};

// exeName: the program's own full path; its last 4 characters (the extension with its
// dot) are cut whatever they are, and the base name is what follows the last "/" (empty
// when there is none). windowsDir gets a trailing "/" when it lacks one.
DataLocation WorkOutDataDirectory(std::string_view exeName, std::string_view windowsDir);

}  // namespace vantera
