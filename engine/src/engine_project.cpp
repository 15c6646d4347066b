// The project layout both engines and the hosts' tests start from. Plain C++, so the Linux build,
// the Windows build and the Windows test tier (over a fake engine) share one definition.
#include "tavrin/engine/embedding.h"

namespace tavrin::engine {

EngineProject EngineProject::FromRoot(const std::string& root, std::vector<std::string> arguments,
                                      char separator) {
  EngineProject project;
  project.assets_path = root + separator + kAssetsFolderName;
  project.icu_data_path = root + separator + "icudtl.dat";
  project.aot_library_path = root + separator + "app.so";
  project.entrypoint_arguments = std::move(arguments);
  return project;
}

}  // namespace tavrin::engine
