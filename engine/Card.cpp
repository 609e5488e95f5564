// Deck lookup and the deck data file format.
#include "engine/Card.h"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>

using Constants::Truco::IsValid;
namespace CardEnums = Constants::Truco::Card;

// Finds cards by name in a loaded deck and builds a deck from JSON text. FromJson checks each card
// in full before adding it and gives up at the first fault, so a caller gets a whole deck or none.
// It also refuses repeated names, which leaves Find at most one match in a deck it built. Find
// scans in order and returns a pointer into the deck's own vector, valid only while that vector is
// neither destroyed nor reallocated.
const Card* Deck::Find(std::string_view cardName) const {
  for (const Card& card : deck) {
    if (card.name == cardName) return &card;
  }
  return nullptr;
}

// The data file: {"name": "TrucoDeck", "cards": [{"name": "1_espada", "number": 1, "type": 4,
// "rank": 14, "image": "1_espada"}, ...]} with the enumeration values as integers.
std::optional<Deck> Deck::FromJson(std::string_view text, std::string* error) {
  // Gives every failure one exit. The message is dropped when the caller passed no string, and on
  // success the caller's string is left untouched.
  auto fail = [error](std::string message) -> std::optional<Deck> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so it must be
  // tested before use.
  if (root.is_discarded() || !root.is_object()) return fail("el mazo no es un JSON válido");
  Deck result;
  // The deck's name is optional: if missing or not a string, the default "New Deck" stays.
  if (auto it = root.find("name"); it != root.end() && it->is_string()) {
    result.name = it->get<std::string>();
  }
  const auto cards = root.find("cards");
  // An empty list passes and gives a deck with no cards; the count is not checked here.
  if (cards == root.end() || !cards->is_array()) return fail("el mazo no tiene lista \"cards\"");
  std::set<std::string> names;
  for (const auto& item : *cards) {
    if (!item.is_object()) return fail("una carta del mazo no es un objeto");
    auto integer = [&item](const char* key) -> std::optional<int64_t> {
      auto it = item.find(key);
      // Strings and fractions count as missing: "7" and 7.0 are both refused, 7 is accepted.
      if (it == item.end() || !it->is_number_integer()) return std::nullopt;
      return it->get<int64_t>();
    };
    auto name = item.find("name");
    const auto number = integer("number");
    const auto type = integer("type");
    const auto rank = integer("rank");
    if (name == item.end() || !name->is_string() || !number || !type || !rank) {
      return fail("una carta del mazo no tiene name, number, type y rank");
    }
    // The ranges are tested on the wide integers, before the casts below turn them into
    // enumeration values.
    if (!IsValid<CardEnums::Number>(*number) || !IsValid<CardEnums::Type>(*type) ||
        !IsValid<CardEnums::Rank>(*rank)) {
      return fail("la carta " + name->get<std::string>() + " tiene valores fuera de rango");
    }
    Card card;
    card.name = name->get<std::string>();
    card.number = static_cast<CardEnums::Number>(*number);
    card.type = static_cast<CardEnums::Type>(*type);
    card.rank = static_cast<CardEnums::Rank>(*rank);
    auto image = item.find("image");
    // A missing or non-text image falls back to the card's name.
    card.image =
        (image != item.end() && image->is_string()) ? image->get<std::string>() : card.name;
    // insert reports false for a name already in the set, so the second "1_espada" rejects the
    // deck.
    if (card.name.empty() || !names.insert(card.name).second) {
      return fail("nombre de carta vacío o repetido: " + card.name);
    }
    result.deck.push_back(std::move(card));
  }
  return result;
}
