/*
 * Turns two JSON files into the avatar and points lists, accepting them as a whole or not at all.
 * Load parses both files, checks their shape while filling a local object, and returns it only
 * when the lists are usable, which PointsAt then relies on.
 */
#include "profile/PlayerProfileObjects.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/Log.h"

namespace {
std::optional<nlohmann::json> ReadJson(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    truco::log::Line("PlayerProfileObjects: no existe ", file.string());
    return std::nullopt;
  }
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so it must be
  // tested before use.
  nlohmann::json parsed = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    truco::log::Line("PlayerProfileObjects: JSON inválido en ", file.string());
    return std::nullopt;
  }
  return parsed;
}

// Puts the folder before each name: "avatar_0" with "avatars/" gives "avatars/avatar_0". On
// failure, names read so far remain in out, so the caller must drop the list.
bool ReadNames(const nlohmann::json& json, const char* key, const char* folder,
               std::vector<std::string>& out) {
  if (!json.contains(key) || !json[key].is_array()) return false;
  for (const auto& item : json[key]) {
    if (!item.is_string()) return false;
    out.push_back(std::string(folder) + item.get<std::string>());
  }
  return true;
}
}  // namespace

std::optional<PlayerProfileObjects> PlayerProfileObjects::Load(
    const std::filesystem::path& assetsRoot) {
  std::optional<nlohmann::json> avatars = ReadJson(assetsRoot / "avatars" / "avatars.json");
  std::optional<nlohmann::json> points = ReadJson(assetsRoot / "points.json");
  // Tested after both reads, so one run logs the problems of both files.
  if (!avatars || !points) return std::nullopt;
  PlayerProfileObjects objects;
  if (!ReadNames(*avatars, "avatar", "avatars/", objects.avatar) ||
      !ReadNames(*avatars, "avatarBlancoYNegro", "avatars/", objects.avatarBlancoYNegro) ||
      objects.avatar.size() != objects.avatarBlancoYNegro.size() || objects.avatar.empty()) {
    truco::log::Line("PlayerProfileObjects: listas de avatares inválidas");
    return std::nullopt;
  }
  if (!points->contains("points") || !(*points)["points"].is_array()) {
    truco::log::Line("PlayerProfileObjects: lista de puntos inválida");
    return std::nullopt;
  }
  for (const auto& item : (*points)["points"]) {
    if (!item.is_number_integer()) {
      truco::log::Line("PlayerProfileObjects: lista de puntos inválida");
      return std::nullopt;
    }
    objects.points.push_back(item.get<int32_t>());
  }
  if (objects.points.empty()) return std::nullopt;
  return objects;
}

// Needs a non-empty list, as Load guarantees. With three points, indexes 0 to 2 select their own
// entry, while -1 and 3 give the first.
int32_t PlayerProfileObjects::PointsAt(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= points.size()) return points.front();
  return points[static_cast<size_t>(index)];
}
