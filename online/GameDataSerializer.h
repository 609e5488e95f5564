// The game-state snapshot: the whole match state as one JSON text, exchanged between the two
// devices of an online match. Cards travel by their asset names and come back as the
// receiver's own card objects of the deck "TrucoDeck".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/GameData.h"

class GameDataSerializer {
 public:
  using DeckProvider = std::function<std::shared_ptr<const Deck>(std::string_view name)>;

  GameDataSerializer() = delete;

  // The JSON text of the snapshot of `gamedata` (fields and order of the wire record).
  static std::string Serialize(const GameData& gamedata);

  // Overwrites the snapshot fields of `gd` from `text`. Fields absent from the text take the
  // values of a new GameData. A text that is not a valid snapshot (not JSON, a wrong type, an
  // unknown card name, a list longer than three, a value outside its enumeration) or that
  // describes a state no match can reach (GameData::BrokenInvariant) leaves `gd` untouched,
  // writes a diagnostic line and returns false.
  static bool DeSerialize(std::string_view text, GameData& gd);

  // Where the deck "TrucoDeck" comes from (the assets folder by default). Resets the card table.
  static void SetDeckProvider(DeckProvider provider);
};
