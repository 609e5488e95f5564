/*
 * Turns a deck name into a parsed Deck held in a process-wide cache, so a changed assets folder
 * affects only names not yet loaded.
 */
#include "engine/support/DeckLoader.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace truco {

std::string AssetDirectory() {
  // A variable set to an empty string counts as unset.
  if (const char* fromEnvironment = std::getenv("TRUCO_ASSETS");
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return TRUCO_ASSET_DIR;
}

std::shared_ptr<const Deck> LoadDeck(std::string_view name, std::string* error) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const Deck>, std::less<>> loaded;
  // Held through the read and parse, so two threads asking for the same new name cannot end up
  // with different Deck objects.
  std::lock_guard lock(mutex);
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;

  // Only plain asset names: a name never reaches outside the decks folder.
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name[0] == '.') {
    if (error != nullptr) *error = "nombre de mazo inválido";
    return nullptr;
  }
  const std::string path = AssetDirectory() + "/decks/" + std::string(name) + ".json";
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error != nullptr) *error = "no se pudo abrir " + path;
    return nullptr;
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::string parseError;
  auto deck = Deck::FromJson(text.str(), &parseError);
  if (!deck) {
    if (error != nullptr) *error = path + ": " + parseError;
    return nullptr;
  }
  auto shared = std::make_shared<const Deck>(std::move(*deck));
  // Only successes are cached; after a failure the next call tries the file again.
  loaded.emplace(std::string(name), shared);
  return shared;
}

}  // namespace truco
