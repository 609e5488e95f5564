// Loads deck assets by name from the assets folder: <assets>/decks/<name>.json.
// The assets folder is $TRUCO_ASSETS when set, else the folder the build was configured with.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/Card.h"

namespace truco {

// The assets folder in use.
std::string AssetDirectory();

// The deck of that name, loaded once and shared afterwards (the same object on every call, so
// card pointers from different users compare equal). nullptr when it cannot be read; `error`
// then says why.
std::shared_ptr<const Deck> LoadDeck(std::string_view name, std::string* error = nullptr);

}  // namespace truco
