// The designer's profile objects: the avatar pictures, their grey versions (same indexes) and
// the points a casual match is played to. The last avatar is the computer opponent's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class PlayerProfileObjects {
 public:
  std::vector<std::string> avatar;              // sprite names ("avatars/avatar_0")
  std::vector<std::string> avatarBlancoYNegro;  // the grey sprite of each avatar
  std::vector<int32_t> points;

  // Reads avatars/avatars.json and points.json under the assets folder. Nothing (with a
  // diagnostic line) when either is missing or malformed, or the two avatar lists differ in
  // length.
  static std::optional<PlayerProfileObjects> Load(const std::filesystem::path& assetsRoot);

  // The match target for a stored points index; the first target for an index out of range.
  int32_t PointsAt(int32_t index) const;
};
