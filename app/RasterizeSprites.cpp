// truco-rasterize-sprites [FOLDER]: turns every SVG under FOLDER/src (default: the assets'
// sprites folder) into a PNG of the same name in FOLDER, which is what the game loads.
#include <cstdio>
#include <filesystem>

#include "runtime/Resources.h"
#include "runtime/sdl/SdlBackend.h"

int main(int argc, char** argv) {
  const std::filesystem::path folder = argc > 1
                                           ? std::filesystem::path(argv[1])
                                           : truco::runtime::Resources::DefaultRoot() / "sprites";
  std::error_code error;
  int failures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "src", error)) {
    if (entry.path().extension() != ".svg") continue;
    const std::filesystem::path png = folder / entry.path().stem().concat(".png");
    if (truco::runtime::sdl::RasterizeSvg(entry.path(), png)) {
      std::printf("%s\n", png.c_str());
    } else {
      ++failures;
    }
  }
  if (error) {
    std::fprintf(stderr, "no se pudo leer %s\n", (folder / "src").c_str());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
