#include "online/GameDataSerializer.h"

#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Log.h"
#include "engine/support/DeckLoader.h"

namespace logging = truco::log;
using Constants::Truco::IsValid;
using Json = nlohmann::ordered_json;

namespace {

struct CardTable {
  std::mutex mutex;
  GameDataSerializer::DeckProvider provider = [](std::string_view name) {
    return truco::LoadDeck(name);
  };
  std::shared_ptr<const Deck> deck;  // keeps the cards of the table alive
  std::map<std::string, const Card*, std::less<>> byName;
};

CardTable& Table() {
  static CardTable table;
  return table;
}

// Builds the name -> card table on first use; a failed load is retried on the next use.
bool EnsureCardTable(CardTable& table) {
  if (table.deck) return true;
  auto deck = table.provider ? table.provider("TrucoDeck") : nullptr;
  if (!deck) {
    logging::Line("No se encontro TrucoDeck en la carpeta Resources");
    return false;
  }
  table.byName.clear();
  for (const Card& card : deck->deck) table.byName.emplace(card.name, &card);
  table.deck = std::move(deck);
  return true;
}

Json CardNames(const CardList& cards) {
  Json names = Json::array();
  for (const Card* card : cards) names.push_back(card != nullptr ? card->name : std::string());
  return names;
}

// Reading: every accessor returns nullopt for a member of the wrong type; absent members give
// the record's default.
class Reader {
 public:
  Reader(const Json& object, const CardTable& table) : object_(object), table_(table) {}

  std::string error;

  template <class Int = int32_t>
  Int Integer(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) return 0;
    if (!it->is_number_integer()) return Fail<Int>(key);
    const auto value = it->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
      return Fail<Int>(key);
    }
    return static_cast<Int>(value);
  }

  template <class Enum>
  Enum Enumeration(const char* key) {
    const int32_t value = Integer(key);
    if (!IsValid<Enum>(value)) return Fail<Enum>(key);
    return static_cast<Enum>(value);
  }

  float Float(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) return 0.0f;
    if (!it->is_number()) return Fail<float>(key);
    return it->get<float>();
  }

  bool Bool(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) return false;
    if (!it->is_boolean()) return Fail<bool>(key);
    return it->get<bool>();
  }

  std::string String(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return {};
    if (!it->is_string()) return Fail<std::string>(key);
    return it->get<std::string>();
  }

  CardList Cards(const char* key) {
    CardList result;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return result;
    if (!it->is_array() || it->size() > CardList::kCapacity) return Fail<CardList>(key);
    for (const auto& entry : *it) {
      if (!entry.is_string()) return Fail<CardList>(key);
      const auto& name = entry.get_ref<const std::string&>();
      if (name.empty()) {
        result.push_back(nullptr);
        continue;
      }
      auto card = table_.byName.find(name);
      if (card == table_.byName.end()) {
        if (error.empty()) error = std::string("carta desconocida \"") + name + "\" en " + key;
        return {};
      }
      result.push_back(card->second);
    }
    return result;
  }

 private:
  template <class T>
  T Fail(const char* key) {
    if (error.empty()) error = std::string("valor inválido en \"") + key + "\"";
    return T{};
  }

  const Json& object_;
  const CardTable& table_;
};

}  // namespace

void GameDataSerializer::SetDeckProvider(DeckProvider provider) {
  CardTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.provider = std::move(provider);
  table.deck.reset();
  table.byName.clear();
}

std::string GameDataSerializer::Serialize(const GameData& g) {
  {
    CardTable& table = Table();
    std::lock_guard lock(table.mutex);
    EnsureCardTable(table);
  }
  using Constants::Truco::ToInt;
  Json j;
  j["gameID"] = g.gameID;
  j["player1Name"] = g.player1Name;
  j["player2Name"] = g.player2Name;
  j["player1AvatarIndx"] = g.player1AvatarIndx;
  j["player2AvatarIndx"] = g.player2AvatarIndx;
  j["florIsActive"] = g.florIsActive;
  j["matchOnCourse"] = g.matchOnCourse;
  j["gameOnCourse"] = g.gameOnCourse;
  j["player1Score"] = g.player1Score;
  j["player2Score"] = g.player2Score;
  j["maxScore"] = g.maxScore;
  j["maxTimeToPlay"] = g.maxTimeToPlay;
  j["playerFirst"] = ToInt(g.playerFirst);
  j["playerPlay"] = ToInt(g.playerPlay);
  j["playerMustAnswer"] = ToInt(g.playerMustAnswer);
  j["player1Cards"] = CardNames(g.player1Cards);
  j["player1PlayedCards"] = CardNames(g.player1PlayedCards);
  j["player1EnvidoPoints"] = g.player1EnvidoPoints;
  j["player1Flor"] = g.player1Flor;
  j["player1FlorPoints"] = g.player1FlorPoints;
  j["player2Cards"] = CardNames(g.player2Cards);
  j["player2PlayedCards"] = CardNames(g.player2PlayedCards);
  j["player2EnvidoPoints"] = g.player2EnvidoPoints;
  j["player2Flor"] = g.player2Flor;
  j["player2FlorPoints"] = g.player2FlorPoints;
  j["round"] = g.round;
  j["trucoState"] = ToInt(g.trucoState);
  j["whoCalledLastTruco"] = ToInt(g.whoCalledLastTruco);
  j["envidoState"] = ToInt(g.envidoState);
  j["whoCalledLastEnvido"] = ToInt(g.whoCalledLastEnvido);
  j["envidoWinner"] = ToInt(g.envidoWinner);
  j["envidoWinnedPoints"] = g.envidoWinnedPoints;
  j["florState"] = ToInt(g.florState);
  j["whoCalledLastFlor"] = ToInt(g.whoCalledLastFlor);
  j["florWinner"] = ToInt(g.florWinner);
  j["florWinnedPoints"] = g.florWinnedPoints;
  j["handWinner"] = ToInt(g.handWinner);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool GameDataSerializer::DeSerialize(std::string_view text, GameData& gd) {
  CardTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (!EnsureCardTable(table)) return false;

  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    logging::Line("GameDataSerializer: el estado recibido no es un JSON válido");
    return false;
  }
  using namespace Constants::Truco;
  Reader r(root, table);
  // Read into a fresh state first: the target changes only if the whole snapshot is valid.
  GameData s = gd;
  s.gameID = r.Integer("gameID");
  s.player1Name = r.String("player1Name");
  s.player2Name = r.String("player2Name");
  s.player1AvatarIndx = r.Integer("player1AvatarIndx");
  s.player2AvatarIndx = r.Integer("player2AvatarIndx");
  s.florIsActive = r.Bool("florIsActive");
  s.matchOnCourse = r.Bool("matchOnCourse");
  s.gameOnCourse = r.Bool("gameOnCourse");
  s.player1Score = r.Integer("player1Score");
  s.player2Score = r.Integer("player2Score");
  s.maxScore = r.Integer("maxScore");
  s.maxTimeToPlay = r.Float("maxTimeToPlay");
  s.playerFirst = r.Enumeration<Player>("playerFirst");
  s.playerPlay = r.Enumeration<Player>("playerPlay");
  s.playerMustAnswer = r.Enumeration<Player>("playerMustAnswer");
  s.player1EnvidoPoints = r.Integer("player1EnvidoPoints");
  s.player1Flor = r.Bool("player1Flor");
  s.player1FlorPoints = r.Integer("player1FlorPoints");
  s.player2EnvidoPoints = r.Integer("player2EnvidoPoints");
  s.player2Flor = r.Bool("player2Flor");
  s.player2FlorPoints = r.Integer("player2FlorPoints");
  s.player1Cards = r.Cards("player1Cards");
  s.player1PlayedCards = r.Cards("player1PlayedCards");
  s.player2Cards = r.Cards("player2Cards");
  s.player2PlayedCards = r.Cards("player2PlayedCards");
  s.round = r.Integer("round");
  s.trucoState = r.Enumeration<TrucoState>("trucoState");
  s.whoCalledLastTruco = r.Enumeration<Player>("whoCalledLastTruco");
  s.envidoState = r.Enumeration<EnvidoState>("envidoState");
  s.whoCalledLastEnvido = r.Enumeration<Player>("whoCalledLastEnvido");
  s.envidoWinner = r.Enumeration<Player>("envidoWinner");
  s.envidoWinnedPoints = r.Integer("envidoWinnedPoints");
  s.florState = r.Enumeration<FlorState>("florState");
  s.whoCalledLastFlor = r.Enumeration<Player>("whoCalledLastFlor");
  s.florWinner = r.Enumeration<Player>("florWinner");
  s.florWinnedPoints = r.Integer("florWinnedPoints");
  s.handWinner = r.Enumeration<Player>("handWinner");
  if (!r.error.empty()) {
    logging::Line("GameDataSerializer: estado rechazado: ", r.error);
    return false;
  }
  gd = std::move(s);
  logging::Line("Se termino de copiar el gamedata");
  return true;
}
