// Names and classes of the enumeration values.
#include "engine/Constants.h"

#include <algorithm>
#include <array>
#include <utility>

namespace Constants::Truco {

namespace {

// One row of a name table, pairing a value with its spelling. The names are views of string
// literals, which last for the whole run, so a view handed out by Name never dangles.
template <class Enum>
struct NamedValue {
  Enum value;
  std::string_view name;
};

// The tables below keep their rows in ascending value order, because ValidIn reads the smallest
// and largest value from the first and last row. The array size is written by hand: too many rows
// fail to compile, but a size that is too large compiles and leaves zero-valued rows with empty
// names at the end.
constexpr std::array<NamedValue<Card::Type>, 5> kTypeNames{{
    {Card::Type::NADA, "NADA"},
    {Card::Type::COPA, "COPA"},
    {Card::Type::BASTO, "BASTO"},
    {Card::Type::ORO, "ORO"},
    {Card::Type::ESPADA, "ESPADA"},
}};

// The one table with a gap. Its values run from 0 to 12, a span of 13, but it has 11 rows, so
// ValidIn searches it row by row and rejects 8 and 9.
constexpr std::array<NamedValue<Card::Number>, 11> kNumberNames{{
    {Card::Number::NADA, "NADA"},
    {Card::Number::UNO, "UNO"},
    {Card::Number::DOS, "DOS"},
    {Card::Number::TRES, "TRES"},
    {Card::Number::CUATRO, "CUATRO"},
    {Card::Number::CINCO, "CINCO"},
    {Card::Number::SEIS, "SEIS"},
    {Card::Number::SIETE, "SIETE"},
    {Card::Number::DIEZ, "DIEZ"},
    {Card::Number::ONCE, "ONCE"},
    {Card::Number::DOCE, "DOCE"},
}};

constexpr std::array<NamedValue<Card::Rank>, 15> kRankNames{{
    {Card::Rank::NADA, "NADA"},
    {Card::Rank::LOS_4, "LOS_4"},
    {Card::Rank::LOS_5, "LOS_5"},
    {Card::Rank::LOS_6, "LOS_6"},
    {Card::Rank::LOS_7_COPA_Y_BASTO, "LOS_7_COPA_Y_BASTO"},
    {Card::Rank::LOS_10, "LOS_10"},
    {Card::Rank::LOS_11, "LOS_11"},
    {Card::Rank::LOS_12, "LOS_12"},
    {Card::Rank::LOS_1_ORO_Y_COPA, "LOS_1_ORO_Y_COPA"},
    {Card::Rank::LOS_2, "LOS_2"},
    {Card::Rank::LOS_3, "LOS_3"},
    {Card::Rank::EL_7_ORO, "EL_7_ORO"},
    {Card::Rank::EL_7_ESPADA, "EL_7_ESPADA"},
    {Card::Rank::HEMBRA, "HEMBRA"},
    {Card::Rank::MACHO, "MACHO"},
}};

constexpr std::array<NamedValue<TrucoState>, 10> kTrucoNames{{
    {TrucoState::NADA, "NADA"},
    {TrucoState::TRUCO_CANTADO, "TRUCO_CANTADO"},
    {TrucoState::TRUCO_RECHAZADO, "TRUCO_RECHAZADO"},
    {TrucoState::TRUCO_QUERIDO, "TRUCO_QUERIDO"},
    {TrucoState::RETRUCO_CANTADO, "RETRUCO_CANTADO"},
    {TrucoState::RETRUCO_RECHAZADO, "RETRUCO_RECHAZADO"},
    {TrucoState::RETRUCO_QUERIDO, "RETRUCO_QUERIDO"},
    {TrucoState::VALECUATRO_CANTADO, "VALECUATRO_CANTADO"},
    {TrucoState::VALECUATRO_RECHAZADO, "VALECUATRO_RECHAZADO"},
    {TrucoState::VALECUATRO_QUERIDO, "VALECUATRO_QUERIDO"},
}};

// Rows follow the numeric order of the enumeration, including the two groups where QUERIDO comes
// before RECHAZADO. The values run from 0 to 33 in 34 rows, which keeps this table on ValidIn's
// range check.
constexpr std::array<NamedValue<EnvidoState>, 34> kEnvidoNames{{
    {EnvidoState::NADA, "NADA"},
    {EnvidoState::ENVIDO_CANTADO, "ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_RECHAZADO, "ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_QUERIDO, "ENVIDO_QUERIDO"},
    {EnvidoState::REAL_ENVIDO_CANTADO, "REAL_ENVIDO_CANTADO"},
    {EnvidoState::REAL_ENVIDO_QUERIDO, "REAL_ENVIDO_QUERIDO"},
    {EnvidoState::REAL_ENVIDO_RECHAZADO, "REAL_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_ENVIDO_CANTADO, "ENVIDO_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_ENVIDO_QUERIDO, "ENVIDO_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_ENVIDO_RECHAZADO, "ENVIDO_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO, "ENVIDO_REAL_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO, "ENVIDO_REAL_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO, "ENVIDO_REAL_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO, "ENVIDO_FALTA_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO, "ENVIDO_FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_FALTA_ENVIDO_QUERIDO, "ENVIDO_FALTA_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO, "ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO, "ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO, "ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO, "ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO, "ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO, "ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
     "ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
     "ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
     "ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
     "ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
     "ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
     "ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO"},
    {EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO, "REAL_ENVIDO_FALTA_ENVIDO_CANTADO"},
    {EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO, "REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO, "REAL_ENVIDO_FALTA_ENVIDO_QUERIDO"},
    {EnvidoState::FALTA_ENVIDO_CANTADO, "FALTA_ENVIDO_CANTADO"},
    {EnvidoState::FALTA_ENVIDO_RECHAZADO, "FALTA_ENVIDO_RECHAZADO"},
    {EnvidoState::FALTA_ENVIDO_QUERIDO, "FALTA_ENVIDO_QUERIDO"},
}};

// There is no FLOR_RECHAZADO row because the enumeration has no such value, so parsing that name
// gives nullopt.
constexpr std::array<NamedValue<FlorState>, 12> kFlorNames{{
    {FlorState::NADA, "NADA"},
    {FlorState::FLOR_CANTADO, "FLOR_CANTADO"},
    {FlorState::FLOR_QUERIDO, "FLOR_QUERIDO"},
    {FlorState::FLOR_FLOR_CANTADO, "FLOR_FLOR_CANTADO"},
    {FlorState::FLOR_FLOR_RECHAZADO, "FLOR_FLOR_RECHAZADO"},
    {FlorState::FLOR_FLOR_QUERIDO, "FLOR_FLOR_QUERIDO"},
    {FlorState::FLOR_CONTRAFLOR_CANTADO, "FLOR_CONTRAFLOR_CANTADO"},
    {FlorState::FLOR_CONTRAFLOR_RECHAZADO, "FLOR_CONTRAFLOR_RECHAZADO"},
    {FlorState::FLOR_CONTRAFLOR_QUERIDO, "FLOR_CONTRAFLOR_QUERIDO"},
    {FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO, "FLOR_FLOR_CONTRAFLOR_CANTADO"},
    {FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO, "FLOR_FLOR_CONTRAFLOR_RECHAZADO"},
    {FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO, "FLOR_FLOR_CONTRAFLOR_QUERIDO"},
}};

// Serves the other seat enumerations too, since ActionCaller, HandWinner, EnvidoWinner and
// FlorWinner are aliases of Player.
constexpr std::array<NamedValue<Player>, 3> kPlayerNames{{
    {Player::NO_ONE, "NO_ONE"},
    {Player::PLAYER_1, "PLAYER_1"},
    {Player::PLAYER_2, "PLAYER_2"},
}};

// Linear search from value to name. A value without a row, such as an integer cast to the
// enumeration without a check, gives an empty view instead of failing, so callers can test for
// empty.
template <class Enum, size_t N>
std::string_view NameIn(const std::array<NamedValue<Enum>, N>& table, Enum value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.name;
  }
  return {};
}

// The reverse search. The match is exact and case-sensitive, with no trimming: "ORO" is found,
// while "oro" and "Card::Type::ORO" give nullopt. The caller must choose the enumeration, because
// a name such as "NADA" appears in several tables.
template <class Enum, size_t N>
std::optional<Enum> ParseIn(const std::array<NamedValue<Enum>, N>& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return entry.value;
  }
  return std::nullopt;
}

// Takes 64 bits so that a wide integer is judged before it is narrowed: 4294967297 is rejected
// here, whereas a cast to int32_t first would turn it into 1.
template <class Enum, size_t N>
bool ValidIn(const std::array<NamedValue<Enum>, N>& table, int64_t value) {
  // Most tables list consecutive values in order: a range check then answers (the rules
  // validate every call they are asked for).
  const int64_t first = ToInt(table.front().value);
  const int64_t last = ToInt(table.back().value);
  // A span equal to the row count means no gaps, provided the rows are distinct and ascending. For
  // Player, 2 - 0 + 1 = 3 matches its three rows, so 0 to 2 pass and 3 fails. Moving a row away
  // from the front or back can break this shortcut without any compile error.
  if (last - first + 1 == static_cast<int64_t>(N)) return value >= first && value <= last;
  // Reached when the span and the row count differ, as with Card::Number (13 against 11).
  return std::any_of(table.begin(), table.end(),
                     [value](const auto& entry) { return ToInt(entry.value) == value; });
}

// Maps an enumeration type to its table, so that IsValid and Parse can be written once. The
// primary template has no body: using it with an enumeration that lacks a specialization is a
// compile error. Because the return type is deduced, each specialization must be defined before
// the code that instantiates it.
template <class Enum>
constexpr const auto& TableOf();

template <>
constexpr const auto& TableOf<Card::Type>() {
  return kTypeNames;
}
template <>
constexpr const auto& TableOf<Card::Number>() {
  return kNumberNames;
}
template <>
constexpr const auto& TableOf<Card::Rank>() {
  return kRankNames;
}
template <>
constexpr const auto& TableOf<TrucoState>() {
  return kTrucoNames;
}
template <>
constexpr const auto& TableOf<EnvidoState>() {
  return kEnvidoNames;
}
template <>
constexpr const auto& TableOf<FlorState>() {
  return kFlorNames;
}
template <>
constexpr const auto& TableOf<Player>() {
  return kPlayerNames;
}

}  // namespace

// The Name overloads pick their table by argument type. They are ordinary functions rather than
// templates, so callers need not spell out the enumeration.
std::string_view Name(Card::Type value) {
  return NameIn(kTypeNames, value);
}
std::string_view Name(Card::Number value) {
  return NameIn(kNumberNames, value);
}
std::string_view Name(Card::Rank value) {
  return NameIn(kRankNames, value);
}
std::string_view Name(TrucoState value) {
  return NameIn(kTrucoNames, value);
}
std::string_view Name(EnvidoState value) {
  return NameIn(kEnvidoNames, value);
}
std::string_view Name(FlorState value) {
  return NameIn(kFlorNames, value);
}
std::string_view Name(Player value) {
  return NameIn(kPlayerNames, value);
}

// Defined here and not in the header because the tables are private to this source file. Other
// sources can link only to the instantiations listed below.
template <class Enum>
bool IsValid(int64_t value) {
  return ValidIn(TableOf<Enum>(), value);
}

// Undoes Name for every listed value: Parse<TrucoState>(Name(TrucoState::TRUCO_QUERIDO)) gives
// TRUCO_QUERIDO again.
template <class Enum>
std::optional<Enum> Parse(std::string_view name) {
  return ParseIn(TableOf<Enum>(), name);
}

// Explicit instantiations, one IsValid and one Parse for each enumeration with a table. A new
// enumeration needs a table, a TableOf specialization and a pair here; without the pair, a use
// from another source compiles but does not link.
template bool IsValid<Card::Type>(int64_t);
template std::optional<Card::Type> Parse<Card::Type>(std::string_view);
template bool IsValid<Card::Number>(int64_t);
template std::optional<Card::Number> Parse<Card::Number>(std::string_view);
template bool IsValid<Card::Rank>(int64_t);
template std::optional<Card::Rank> Parse<Card::Rank>(std::string_view);
template bool IsValid<TrucoState>(int64_t);
template std::optional<TrucoState> Parse<TrucoState>(std::string_view);
template bool IsValid<EnvidoState>(int64_t);
template std::optional<EnvidoState> Parse<EnvidoState>(std::string_view);
template bool IsValid<FlorState>(int64_t);
template std::optional<FlorState> Parse<FlorState>(std::string_view);
// This pair also covers the four aliases of Player. Adding a pair for one of them would
// instantiate the same function twice, which is an error.
template bool IsValid<Player>(int64_t);
template std::optional<Player> Parse<Player>(std::string_view);

// Written as a switch because the distance between the two states is not constant: ENVIDO_CANTADO
// goes from 1 to 2, but REAL_ENVIDO_CANTADO goes from 4 to 6, where adding one would give the
// accepted state. The cases are the same eleven states that IsEnvidoWaiting accepts, so a new
// waiting state must be added in both places.
EnvidoState RefusedEnvidoState(EnvidoState waiting) {
  switch (waiting) {
    case EnvidoState::ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_RECHAZADO;
    case EnvidoState::REAL_ENVIDO_CANTADO:
      return EnvidoState::REAL_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO;
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO;
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO;
    case EnvidoState::FALTA_ENVIDO_CANTADO:
      return EnvidoState::FALTA_ENVIDO_RECHAZADO;
    // Covers NADA itself, states already answered and integers outside the enumeration. Check
    // IsEnvidoWaiting first if NADA must not replace the current state.
    default:
      return EnvidoState::NADA;
  }
}

}  // namespace Constants::Truco
