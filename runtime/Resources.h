// Designer assets loaded by name from the assets folder (TRUCO_ASSETS, else share/truco/assets
// beside an installed program, else the folder the build was configured with):
//   decks/<name>.json  sprites/<name>.png|.svg  sounds/<name>.wav|.ogg  text/<name>.txt|.csv
//   scenes/<name>.json  animators/<name>.json  data/<name>.json
// Sprites may also name a picture of the designer folders table/, cards/ and avatars/ by its
// qualified name ("table/felt", "cards/1_espada", "avatars/avatar_0").
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace truco::runtime {

enum class AssetKind { Deck, Sprite, Sound, Text, Scene, Animator, Data };

class Resources {
 public:
  explicit Resources(std::filesystem::path root);
  // The folder named by TRUCO_ASSETS, else <prefix>/share/truco/assets for a program installed
  // in <prefix>/bin, else the one the build was configured with.
  static std::filesystem::path DefaultRoot();

  const std::filesystem::path& root() const { return root_; }
  // The file of an asset, or nothing (no diagnostic) when there is none.
  std::optional<std::filesystem::path> Find(AssetKind kind, const std::string& name) const;
  // The whole text of an asset; nothing, with a diagnostic line, when missing or unreadable.
  std::optional<std::string> LoadText(AssetKind kind, const std::string& name) const;

 private:
  std::filesystem::path root_;
};

}  // namespace truco::runtime
