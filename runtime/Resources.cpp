/*
 * Turns an asset kind and a plain name into a file below `root_`, and reads its text on request.
 * Info holds the folder and extensions of each kind, Find tests the candidates on disk, and
 * LoadText reads whatever Find returns. Nothing is cached, so a file added or changed later is
 * seen by the next call.
 */
#include "runtime/Resources.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/Log.h"

namespace truco::runtime {

namespace {
struct KindInfo {
  const char* folder;
  std::array<const char*, 2> extensions;  // unused slots are null
};

// The order of extensions is the order of preference: with both x.png and x.svg present, Find
// returns the PNG.
KindInfo Info(AssetKind kind) {
  switch (kind) {
    case AssetKind::Deck:
      return {"decks", {".json", nullptr}};
    case AssetKind::Sprite:
      return {"sprites", {".png", ".svg"}};
    case AssetKind::Sound:
      return {"sounds", {".wav", ".ogg"}};
    case AssetKind::Text:
      return {"text", {".txt", ".csv"}};
    case AssetKind::Scene:
      return {"scenes", {".json", nullptr}};
    case AssetKind::Animator:
      return {"animators", {".json", nullptr}};
    case AssetKind::Data:
      return {"data", {".json", nullptr}};
  }
  return {"", {nullptr, nullptr}};
}
}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path Resources::DefaultRoot() {
  // An empty variable counts as unset. A set one is taken as it is, without a check that the
  // folder exists.
  if (const char* fromEnvironment = std::getenv("TRUCO_ASSETS");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  // An installed program (`cmake --install`) finds its assets beside it: <prefix>/bin/truco
  // reads <prefix>/share/truco/assets.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path installed =
        program.parent_path().parent_path() / "share" / "truco" / "assets";
    // A missing folder is the normal case for a program run from its build tree, which goes on to
    // the configured path.
    if (std::filesystem::is_directory(installed, error)) return installed;
  }
  return TRUCO_ASSET_DIR;
}

std::optional<std::filesystem::path> Resources::Find(AssetKind kind,
                                                     const std::string& name) const {
  // Names are plain: no way out of the assets folder.
  if (name.empty() || name.find("..") != std::string::npos || name.front() == '/') {
    // An absolute name would replace `root_` when joined with operator/. The empty test must come
    // first, since front() needs a character.
    return std::nullopt;
  }
  const KindInfo info = Info(kind);
  for (const char* extension : info.extensions) {
    if (extension == nullptr) continue;
    std::filesystem::path candidate = root_ / info.folder / (name + extension);
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
  }
  // The designer's picture folders are reached by a qualified name ("table/felt",
  // "cards/1_espada", "avatars/avatar_0"); the sprites folder is looked at first.
  if (kind == AssetKind::Sprite) {
    for (const char* folder : {"table/", "cards/", "avatars/"}) {
      // A prefix test: rfind from position 0 can match only at the start.
      if (name.rfind(folder, 0) != 0) continue;
      for (const char* extension : info.extensions) {
        if (extension == nullptr) continue;
        // The name already carries its folder, so it joins `root_` directly: "cards/1_espada"
        // tries cards/1_espada.png, then .svg.
        std::filesystem::path candidate = root_ / (name + extension);
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error)) return candidate;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> Resources::LoadText(AssetKind kind, const std::string& name) const {
  std::optional<std::filesystem::path> path = Find(kind, name);
  if (!path) {
    log::Line("Runtime: no existe el recurso ", Info(kind).folder, "/", name);
    return std::nullopt;
  }
  std::ifstream file(*path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  // Copying an empty file sets the fail bit on `content`, not on `file`, so an empty asset returns
  // an empty string rather than an error.
  if (!file && !file.eof()) {
    log::Line("Runtime: no se pudo leer ", path->string());
    return std::nullopt;
  }
  return content.str();
}

}  // namespace truco::runtime
