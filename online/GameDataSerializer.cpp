// The snapshot's wire record: 37 fields in a fixed order. Writing is a direct string build and
// reading a streaming parse (RapidJSON's SAX reader, validating UTF-8) straight into the state,
// because a snapshot crosses on every action of an online match.
//
// Sections: the card table; the field table; writing; reading.
#include "online/GameDataSerializer.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "engine/Log.h"
#include "engine/support/DeckLoader.h"

namespace logging = truco::log;
using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::IsValid;
using Constants::Truco::Player;
using Constants::Truco::ToInt;
using Constants::Truco::TrucoState;

namespace {

// --- The card table ---------------------------------------------------------------------------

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

// --- The field table --------------------------------------------------------------------------

// Wire order.
constexpr std::array<std::string_view, 37> kFields{{
    "gameID",
    "player1Name",
    "player2Name",
    "player1AvatarIndx",
    "player2AvatarIndx",
    "florIsActive",
    "matchOnCourse",
    "gameOnCourse",
    "player1Score",
    "player2Score",
    "maxScore",
    "maxTimeToPlay",
    "playerFirst",
    "playerPlay",
    "playerMustAnswer",
    "player1Cards",
    "player1PlayedCards",
    "player1EnvidoPoints",
    "player1Flor",
    "player1FlorPoints",
    "player2Cards",
    "player2PlayedCards",
    "player2EnvidoPoints",
    "player2Flor",
    "player2FlorPoints",
    "round",
    "trucoState",
    "whoCalledLastTruco",
    "envidoState",
    "whoCalledLastEnvido",
    "envidoWinner",
    "envidoWinnedPoints",
    "florState",
    "whoCalledLastFlor",
    "florWinner",
    "florWinnedPoints",
    "handWinner",
}};

// The state's member behind each field, by wire position. Exactly one of the pointers is set.
template <class State>
struct Slot {
  template <class T>
  using Pointer = std::conditional_t<std::is_const_v<State>, const T*, T*>;
  Pointer<int32_t> integer = nullptr;
  Pointer<float> real = nullptr;
  Pointer<bool> flag = nullptr;
  Pointer<std::string> text = nullptr;
  Pointer<Player> player = nullptr;
  Pointer<TrucoState> truco = nullptr;
  Pointer<EnvidoState> envido = nullptr;
  Pointer<FlorState> flor = nullptr;
  Pointer<CardList> cards = nullptr;
};

template <class State>
Slot<State> SlotOf(State& g, size_t index) {
  switch (index) {
    case 0:
      return {.integer = &g.gameID};
    case 1:
      return {.text = &g.player1Name};
    case 2:
      return {.text = &g.player2Name};
    case 3:
      return {.integer = &g.player1AvatarIndx};
    case 4:
      return {.integer = &g.player2AvatarIndx};
    case 5:
      return {.flag = &g.florIsActive};
    case 6:
      return {.flag = &g.matchOnCourse};
    case 7:
      return {.flag = &g.gameOnCourse};
    case 8:
      return {.integer = &g.player1Score};
    case 9:
      return {.integer = &g.player2Score};
    case 10:
      return {.integer = &g.maxScore};
    case 11:
      return {.real = &g.maxTimeToPlay};
    case 12:
      return {.player = &g.playerFirst};
    case 13:
      return {.player = &g.playerPlay};
    case 14:
      return {.player = &g.playerMustAnswer};
    case 15:
      return {.cards = &g.player1Cards};
    case 16:
      return {.cards = &g.player1PlayedCards};
    case 17:
      return {.integer = &g.player1EnvidoPoints};
    case 18:
      return {.flag = &g.player1Flor};
    case 19:
      return {.integer = &g.player1FlorPoints};
    case 20:
      return {.cards = &g.player2Cards};
    case 21:
      return {.cards = &g.player2PlayedCards};
    case 22:
      return {.integer = &g.player2EnvidoPoints};
    case 23:
      return {.flag = &g.player2Flor};
    case 24:
      return {.integer = &g.player2FlorPoints};
    case 25:
      return {.integer = &g.round};
    case 26:
      return {.truco = &g.trucoState};
    case 27:
      return {.player = &g.whoCalledLastTruco};
    case 28:
      return {.envido = &g.envidoState};
    case 29:
      return {.player = &g.whoCalledLastEnvido};
    case 30:
      return {.player = &g.envidoWinner};
    case 31:
      return {.integer = &g.envidoWinnedPoints};
    case 32:
      return {.flor = &g.florState};
    case 33:
      return {.player = &g.whoCalledLastFlor};
    case 34:
      return {.player = &g.florWinner};
    case 35:
      return {.integer = &g.florWinnedPoints};
    default:
      return {.player = &g.handWinner};
  }
}

// --- Writing ----------------------------------------------------------------------------------

void AppendString(std::string& out, std::string_view text) {
  bool plain = true;
  for (const unsigned char c : text)
    plain = plain && c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
  if (plain) {
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return;
  }
  // Escapes, and invalid UTF-8 replaced by U+FFFD, as the JSON library writes them.
  out.append(nlohmann::json(std::string(text))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void AppendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A float as the shortest decimal that reads back as the same double, with ".0" on integers.
void AppendReal(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value));
  const std::string_view digits(buffer, static_cast<size_t>(result.ptr - buffer));
  out.append(digits);
  if (digits.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}

// --- Reading ----------------------------------------------------------------------------------

// UTF-8 with no overlong forms, no surrogates and nothing above U+10FFFF. The parser checks the
// raw bytes, but a "\u" escape of a lone surrogate still decodes to bytes that are not UTF-8,
// which could not travel back unchanged.
bool IsStrictUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t point = 0;
    if ((byte & 0xE0) == 0xC0) {
      length = 2;
      point = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      point = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      point = byte & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Streams the parse into a state (a RapidJSON SAX handler). Fields absent from the text keep the
// record's defaults; members the record lacks are skipped; a value of the wrong type stops the
// parse.
class SnapshotReader {
 public:
  SnapshotReader(GameData& target, const CardTable& table) : target_(target), table_(table) {}

  std::string error;

  bool Null() {
    if (Skipping()) return SkipScalar();
    if (!InField()) return Fail("valor inesperado");
    const auto slot = SlotOf(target_, field_);
    if (slot.text != nullptr && !inArray_) {
      slot.text->clear();
      return Done();
    }
    if (slot.cards != nullptr && !inArray_) {
      slot.cards->clear();
      return Done();
    }
    return FailField();
  }

  bool Bool(bool value) {
    if (Skipping()) return SkipScalar();
    if (!InField() || inArray_) return FailField();
    const auto slot = SlotOf(target_, field_);
    if (slot.flag == nullptr) return FailField();
    *slot.flag = value;
    return Done();
  }

  bool Int(int value) { return Integer(value); }
  bool Uint(unsigned value) { return Integer(value); }
  bool Int64(int64_t value) { return Integer(value); }
  bool Uint64(uint64_t value) {
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Skipping() ? SkipScalar() : FailField();
    }
    return Integer(static_cast<int64_t>(value));
  }

  bool Double(double value) {
    if (Skipping()) return SkipScalar();
    if (!InField() || inArray_) return FailField();
    return Real(value);
  }

  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not requested

  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (Skipping()) return SkipScalar();
    if (!InField()) return FailField();
    const std::string_view value(text, length);
    const auto slot = SlotOf(target_, field_);
    if (slot.text != nullptr && !inArray_) {
      if (!IsStrictUtf8(value)) return FailField();  // e.g. a lone surrogate sent as "\udc00"
      slot.text->assign(value);
      return Done();
    }
    if (slot.cards == nullptr || !inArray_ || slot.cards->full()) return FailField();
    if (value.empty()) {
      slot.cards->push_back(nullptr);
      return true;
    }
    auto card = table_.byName.find(value);
    if (card == table_.byName.end()) {
      return Fail("carta desconocida \"" + std::string(value) + "\" en " +
                  std::string(kFields[field_]));
    }
    slot.cards->push_back(card->second);
    return true;
  }

  bool StartObject() {
    if (Skipping()) return Nest();
    if (depth_ == 0 && !finished_) {
      depth_ = 1;
      return true;
    }
    return InField() ? FailField() : Fail("valor inesperado");
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (Skipping()) return true;
    field_ = FindField(std::string_view(text, length));
    if (field_ == kNoField) {  // a member the record lacks: its value is skipped
      skippingValue_ = true;
      skipDepth_ = 0;
    }
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    if (Skipping()) return Unnest();
    depth_ = 0;
    finished_ = true;
    return true;
  }

  bool StartArray() {
    if (Skipping()) return Nest();
    if (!InField() || inArray_) return FailField();
    const auto slot = SlotOf(target_, field_);
    if (slot.cards == nullptr) return FailField();
    slot.cards->clear();
    inArray_ = true;
    return true;
  }

  bool EndArray(rapidjson::SizeType) {
    if (Skipping()) return Unnest();
    inArray_ = false;
    return Done();
  }

  bool Finished() const { return finished_ && error.empty(); }

 private:
  static constexpr size_t kNoField = kFields.size();

  size_t FindField(std::string_view name) {
    // Snapshots arrive in wire order: try the field after the last one first.
    const size_t next = lastField_ + 1 < kFields.size() ? lastField_ + 1 : 0;
    if (kFields[next] == name) return lastField_ = next;
    for (size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i] == name) return lastField_ = i;
    }
    return kNoField;
  }

  bool InField() const { return depth_ == 1 && field_ != kNoField; }
  bool Skipping() const { return skippingValue_; }

  // An unknown member's value: a scalar ends the skip at once, a container when it closes.
  bool SkipScalar() {
    if (skipDepth_ == 0) skippingValue_ = false;
    return true;
  }
  bool Nest() {
    ++skipDepth_;
    return true;
  }
  bool Unnest() {
    if (--skipDepth_ == 0) skippingValue_ = false;
    return true;
  }

  bool Done() {
    field_ = kNoField;
    return true;
  }

  bool Integer(int64_t value) {
    if (Skipping()) return SkipScalar();
    if (!InField() || inArray_) return FailField();
    const auto slot = SlotOf(target_, field_);
    const bool fits = value >= std::numeric_limits<int32_t>::min() &&
                      value <= std::numeric_limits<int32_t>::max();
    if (slot.integer != nullptr && fits) {
      *slot.integer = static_cast<int32_t>(value);
      return Done();
    }
    if (slot.player != nullptr && IsValid<Player>(value)) {
      *slot.player = static_cast<Player>(value);
      return Done();
    }
    if (slot.truco != nullptr && IsValid<TrucoState>(value)) {
      *slot.truco = static_cast<TrucoState>(value);
      return Done();
    }
    if (slot.envido != nullptr && IsValid<EnvidoState>(value)) {
      *slot.envido = static_cast<EnvidoState>(value);
      return Done();
    }
    if (slot.flor != nullptr && IsValid<FlorState>(value)) {
      *slot.flor = static_cast<FlorState>(value);
      return Done();
    }
    if (slot.real != nullptr) return Real(static_cast<double>(value));
    return FailField();
  }

  bool Real(double value) {
    const auto slot = SlotOf(target_, field_);
    if (slot.real == nullptr || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
      return FailField();
    }
    *slot.real = static_cast<float>(value);
    return Done();
  }

  bool FailField() {
    return Fail(field_ < kFields.size()
                    ? "valor inválido en \"" + std::string(kFields[field_]) + "\""
                    : std::string("valor inesperado"));
  }
  bool Fail(std::string message) {
    if (error.empty()) error = std::move(message);
    return false;
  }

  GameData& target_;
  const CardTable& table_;
  int depth_ = 0;
  size_t field_ = kNoField;
  size_t lastField_ = kFields.size() - 1;
  bool inArray_ = false;
  bool skippingValue_ = false;
  int skipDepth_ = 0;
  bool finished_ = false;
};

}  // namespace

void GameDataSerializer::SetDeckProvider(DeckProvider provider) {
  CardTable& table = Table();
  std::lock_guard lock(table.mutex);
  table.provider = std::move(provider);
  table.deck.reset();
  table.byName.clear();
}

std::string GameDataSerializer::Serialize(const GameData& gamedata) {
  {
    CardTable& table = Table();
    std::lock_guard lock(table.mutex);
    EnsureCardTable(table);
  }
  std::string out;
  out.reserve(1024);
  out.push_back('{');
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('"');
    out.append(kFields[i]);
    out.append("\":");
    const auto slot = SlotOf(gamedata, i);
    if (slot.integer != nullptr) {
      AppendInteger(out, *slot.integer);
    } else if (slot.player != nullptr) {
      AppendInteger(out, ToInt(*slot.player));
    } else if (slot.truco != nullptr) {
      AppendInteger(out, ToInt(*slot.truco));
    } else if (slot.envido != nullptr) {
      AppendInteger(out, ToInt(*slot.envido));
    } else if (slot.flor != nullptr) {
      AppendInteger(out, ToInt(*slot.flor));
    } else if (slot.real != nullptr) {
      AppendReal(out, *slot.real);
    } else if (slot.flag != nullptr) {
      out.append(*slot.flag ? "true" : "false");
    } else if (slot.text != nullptr) {
      AppendString(out, *slot.text);
    } else {
      out.push_back('[');
      for (size_t c = 0; c < slot.cards->size(); ++c) {
        if (c > 0) out.push_back(',');
        const Card* card = (*slot.cards)[c];
        AppendString(out, card != nullptr ? std::string_view(card->name) : std::string_view());
      }
      out.push_back(']');
    }
  }
  out.push_back('}');
  return out;
}

bool GameDataSerializer::DeSerialize(std::string_view text, GameData& gd) {
  CardTable& table = Table();
  std::lock_guard lock(table.mutex);
  if (!EnsureCardTable(table)) return false;

  // Read into a fresh record (every field at the value of a new GameData: round 1, maxScore 30)
  // first: the target changes only if the whole snapshot is valid.
  static const GameData kDefaults;
  GameData received = gd;
  for (size_t i = 0; i < kFields.size(); ++i) {
    const auto slot = SlotOf(received, i);
    const auto fresh = SlotOf(kDefaults, i);
    if (slot.integer != nullptr) *slot.integer = *fresh.integer;
    if (slot.player != nullptr) *slot.player = *fresh.player;
    if (slot.truco != nullptr) *slot.truco = *fresh.truco;
    if (slot.envido != nullptr) *slot.envido = *fresh.envido;
    if (slot.flor != nullptr) *slot.flor = *fresh.flor;
    if (slot.real != nullptr) *slot.real = *fresh.real;
    if (slot.flag != nullptr) *slot.flag = *fresh.flag;
    if (slot.text != nullptr) *slot.text = *fresh.text;
    if (slot.cards != nullptr) *slot.cards = *fresh.cards;
  }
  SnapshotReader reader(received, table);
  rapidjson::MemoryStream stream(text.data(), text.size());
  rapidjson::Reader parser;
  // Iterative: a deeply nested value from a peer must not exhaust the stack. (No full-precision
  // number parsing: RapidJSON 1.1's reads past the text on long mantissas; the fast path is
  // exact to well below a float's precision, and the only real-valued field is a float.)
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
  const bool parsed = !parser.Parse<kFlags>(stream, reader).IsError();
  if (!parsed || !reader.Finished()) {
    std::string why = reader.error;
    if (why.empty()) {
      why = parsed ? "se esperaba un objeto JSON" : "el estado recibido no es un JSON válido";
    }
    logging::Line("GameDataSerializer: estado rechazado: ", why);
    return false;
  }
  // A well-formed snapshot of a state no match can reach (a card twice, a score far past the
  // target, a round of 7) is refused like a malformed one: the rules would work on nonsense.
  if (const std::optional<std::string> broken = received.BrokenInvariant()) {
    logging::Line("GameDataSerializer: estado rechazado: ", *broken);
    return false;
  }
  gd = std::move(received);
  logging::Line("Se termino de copiar el gamedata");
  return true;
}
