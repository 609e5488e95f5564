// Any text given to the snapshot reader either leaves the state untouched (and says so) or is
// a valid snapshot whose state survives a second round trip unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/support/DeckLoader.h"
#include "online/GameDataSerializer.h"

namespace {

const GameData& Reference() {
  static const GameData reference = [] {
    setenv("TRUCO_ASSETS", TRUCO_ASSET_DIR, /*overwrite=*/0);
    truco::log::SetEnabled(false);
    GameData state;
    state.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
    truco::SeededRandom random(42);
    state.MatchInitialization(7, 30, 1, 30, random);
    return state;
  }();
  return reference;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GameData& reference = Reference();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  GameData target = reference;
  if (!GameDataSerializer::DeSerialize(text, target)) {
    if (!target.SameValues(reference)) std::abort();  // a refused text changed the state
    return 0;
  }
  const std::string once = GameDataSerializer::Serialize(target);
  GameData again = reference;
  if (!GameDataSerializer::DeSerialize(once, again)) std::abort();
  if (!again.SameValues(target) || GameDataSerializer::Serialize(again) != once) std::abort();
  return 0;
}
