/*
 * Gathers the product list through the services' own folder and file calls, all before returning.
 * The default start keeps that finished list in look_, and the default take moves it out, leaving
 * nothing for a second take.
 */
#include "platform/desktop.h"

#include <set>
#include <utility>

namespace vantera {

std::vector<ProductFile> LookAtProducts(const DesktopServices& services, const ProductLookRequest& request) {
  std::vector<std::string> paths;
  for (const auto& folder : request.folders)
    if (!folder.empty())
      for (auto& path : services.ListFiles(folder, ".scr")) paths.push_back(std::move(path));
  paths.insert(paths.end(), request.extraPaths.begin(), request.extraPaths.end());

  std::vector<ProductFile> out;
  std::set<std::string> seen;
  for (const auto& path : paths) {
    // Paths are compared as text and the first one stays, so a folder's entry wins over an equal
    // extra path.
    if (path.empty() || !seen.insert(path).second) continue;
    ProductFile file{path, false, std::nullopt};
    // Calling an empty std::function throws, so a request without dataDirOf simply gets no data
    // directory.
    const std::string dataDir = request.dataDirOf ? request.dataDirOf(path) : std::string();
    if (!dataDir.empty() && services.IsFolder(dataDir)) {
      file.hasDataDir = true;
      file.settings = services.ReadHead(dataDir + "/settings.ini", request.settingsLimit);
    }
    out.push_back(std::move(file));
  }
  return out;
}

void DesktopServices::StartProductLook(ProductLookRequest request) { look_ = LookAtProducts(*this, request); }

std::optional<std::vector<ProductFile>> DesktopServices::TakeProductLook() { return std::exchange(look_, std::nullopt); }

}  // namespace vantera
