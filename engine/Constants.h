// The shared vocabulary of the game: suits, numbers, ranks, the three call ladders and the seats.
// Every value is fixed: the rules compare them with < and >, and they travel as plain integers
// in the game-state snapshot exchanged between devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Constants::Truco {

namespace Card {

// Suit of a card.
enum class Type : int32_t { NADA = 0, COPA = 1, BASTO = 2, ORO = 3, ESPADA = 4 };

// Face number; the value is the printed number (there is no 8 or 9).
enum class Number : int32_t {
  NADA = 0,
  UNO = 1,
  DOS = 2,
  TRES = 3,
  CUATRO = 4,
  CINCO = 5,
  SEIS = 6,
  SIETE = 7,
  DIEZ = 10,
  ONCE = 11,
  DOCE = 12,
};

// Trick strength: a higher value beats a lower one, equal values tie ("parda").
enum class Rank : int32_t {
  NADA = 0,
  LOS_4 = 1,
  LOS_5 = 2,
  LOS_6 = 3,
  LOS_7_COPA_Y_BASTO = 4,
  LOS_10 = 5,
  LOS_11 = 6,
  LOS_12 = 7,
  LOS_1_ORO_Y_COPA = 8,
  LOS_2 = 9,
  LOS_3 = 10,
  EL_7_ORO = 11,
  EL_7_ESPADA = 12,
  HEMBRA = 13,
  MACHO = 14,
};

}  // namespace Card

// The truco ladder of the current hand. CANTADO: called and waiting for an answer.
enum class TrucoState : int32_t {
  NADA = 0,
  TRUCO_CANTADO = 1,
  TRUCO_RECHAZADO = 2,
  TRUCO_QUERIDO = 3,
  RETRUCO_CANTADO = 4,
  RETRUCO_RECHAZADO = 5,
  RETRUCO_QUERIDO = 6,
  VALECUATRO_CANTADO = 7,
  VALECUATRO_RECHAZADO = 8,
  VALECUATRO_QUERIDO = 9,
};

// The envido ladder: each name lists the calls made so far, then CANTADO, RECHAZADO or QUERIDO.
// REAL_ENVIDO and ENVIDO_ENVIDO list QUERIDO before RECHAZADO; every other group the other way.
enum class EnvidoState : int32_t {
  NADA = 0,
  ENVIDO_CANTADO = 1,
  ENVIDO_RECHAZADO = 2,
  ENVIDO_QUERIDO = 3,
  REAL_ENVIDO_CANTADO = 4,
  REAL_ENVIDO_QUERIDO = 5,
  REAL_ENVIDO_RECHAZADO = 6,
  ENVIDO_ENVIDO_CANTADO = 7,
  ENVIDO_ENVIDO_QUERIDO = 8,
  ENVIDO_ENVIDO_RECHAZADO = 9,
  ENVIDO_REAL_ENVIDO_CANTADO = 10,
  ENVIDO_REAL_ENVIDO_RECHAZADO = 11,
  ENVIDO_REAL_ENVIDO_QUERIDO = 12,
  ENVIDO_FALTA_ENVIDO_CANTADO = 13,
  ENVIDO_FALTA_ENVIDO_RECHAZADO = 14,
  ENVIDO_FALTA_ENVIDO_QUERIDO = 15,
  ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO = 16,
  ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO = 17,
  ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO = 18,
  ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO = 19,
  ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO = 20,
  ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO = 21,
  ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO = 22,
  ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO = 23,
  ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO = 24,
  ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO = 25,
  ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO = 26,
  ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO = 27,
  REAL_ENVIDO_FALTA_ENVIDO_CANTADO = 28,
  REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO = 29,
  REAL_ENVIDO_FALTA_ENVIDO_QUERIDO = 30,
  FALTA_ENVIDO_CANTADO = 31,
  FALTA_ENVIDO_RECHAZADO = 32,
  FALTA_ENVIDO_QUERIDO = 33,
};

// The flor ladder; it only climbs, and a single flor has no refused state.
enum class FlorState : int32_t {
  NADA = 0,
  FLOR_CANTADO = 1,
  FLOR_QUERIDO = 2,
  FLOR_FLOR_CANTADO = 3,
  FLOR_FLOR_RECHAZADO = 4,
  FLOR_FLOR_QUERIDO = 5,
  FLOR_CONTRAFLOR_CANTADO = 6,
  FLOR_CONTRAFLOR_RECHAZADO = 7,
  FLOR_CONTRAFLOR_QUERIDO = 8,
  FLOR_FLOR_CONTRAFLOR_CANTADO = 9,
  FLOR_FLOR_CONTRAFLOR_RECHAZADO = 10,
  FLOR_FLOR_CONTRAFLOR_QUERIDO = 11,
};

// A seat. The five seat enumerations of the game share these three values and convert into one
// another by value, so they are one type under five names.
enum class Player : int32_t { NO_ONE = 0, PLAYER_1 = 1, PLAYER_2 = 2 };
using ActionCaller = Player;
using HandWinner = Player;
using EnvidoWinner = Player;
using FlorWinner = Player;

// Names of the calls and answers (vocabulary only; the rules work with the ladder states).
enum class TrucoAction : int32_t {
  NADA = 0,
  TRUCO = 1,
  RETRUCO = 2,
  VALECUATRO = 3,
  ENVIDO = 4,
  REAL_ENVIDO = 5,
  FALTA_ENVIDO = 6,
  FLOR = 7,
};
enum class TrucoResponse : int32_t { NADA = 0, QUIERO = 1, NO_QUIERO = 2 };

// The other seat: PLAYER_1 <-> PLAYER_2; NO_ONE stays NO_ONE.
constexpr Player Opponent(Player seat) {
  switch (seat) {
    case Player::PLAYER_1:
      return Player::PLAYER_2;
    case Player::PLAYER_2:
      return Player::PLAYER_1;
    default:
      return Player::NO_ONE;
  }
}

constexpr int32_t ToInt(auto value) {
  return static_cast<int32_t>(value);
}

// Envido ladder classes (the CANTADO, RECHAZADO and QUERIDO groups). Inline, as one bit test
// each: the rules and the playouts ask them at every move.
namespace detail {
template <class... States>
constexpr uint64_t EnvidoMaskOf(States... states) {
  return ((uint64_t{1} << ToInt(states)) | ...);
}
constexpr bool InEnvidoMask(uint64_t mask, EnvidoState state) {
  const int32_t value = ToInt(state);
  return value >= 0 && value < 64 && ((mask >> value) & 1) != 0;
}
}  // namespace detail

constexpr bool IsEnvidoWaiting(EnvidoState state) {
  constexpr uint64_t kWaiting = detail::EnvidoMaskOf(
      EnvidoState::ENVIDO_CANTADO, EnvidoState::REAL_ENVIDO_CANTADO,
      EnvidoState::ENVIDO_ENVIDO_CANTADO, EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO,
      EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO,
      EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO,
      EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
      EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO,
      EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO, EnvidoState::FALTA_ENVIDO_CANTADO);
  return detail::InEnvidoMask(kWaiting, state);
}

constexpr bool IsEnvidoRefused(EnvidoState state) {
  constexpr uint64_t kRefused = detail::EnvidoMaskOf(
      EnvidoState::ENVIDO_RECHAZADO, EnvidoState::REAL_ENVIDO_RECHAZADO,
      EnvidoState::ENVIDO_ENVIDO_RECHAZADO, EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO,
      EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO,
      EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO,
      EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
      EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
      EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO, EnvidoState::FALTA_ENVIDO_RECHAZADO);
  return detail::InEnvidoMask(kRefused, state);
}

constexpr bool IsEnvidoAccepted(EnvidoState state) {
  return ToInt(state) > ToInt(EnvidoState::NADA) &&
         ToInt(state) <= ToInt(EnvidoState::FALTA_ENVIDO_QUERIDO) && !IsEnvidoWaiting(state) &&
         !IsEnvidoRefused(state);
}

// The refused state matching a waiting one (1->2, 4->6, 7->9, ...); NADA for any other state.
EnvidoState RefusedEnvidoState(EnvidoState waiting);

constexpr bool IsTrucoWaiting(TrucoState state) {
  return state == TrucoState::TRUCO_CANTADO || state == TrucoState::RETRUCO_CANTADO ||
         state == TrucoState::VALECUATRO_CANTADO;
}

constexpr bool IsFlorWaiting(FlorState state) {
  return state == FlorState::FLOR_CANTADO || state == FlorState::FLOR_FLOR_CANTADO ||
         state == FlorState::FLOR_CONTRAFLOR_CANTADO ||
         state == FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO;
}

constexpr bool IsFlorRefused(FlorState state) {
  return state == FlorState::FLOR_FLOR_RECHAZADO || state == FlorState::FLOR_CONTRAFLOR_RECHAZADO ||
         state == FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO;
}

constexpr bool IsFlorAccepted(FlorState state) {
  return state == FlorState::FLOR_QUERIDO || state == FlorState::FLOR_FLOR_QUERIDO ||
         state == FlorState::FLOR_CONTRAFLOR_QUERIDO ||
         state == FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO;
}

// Names of the values as written in the code ("ENVIDO_CANTADO"), and back. Used by the tools
// that read and write enumerations by name.
std::string_view Name(TrucoState value);
std::string_view Name(EnvidoState value);
std::string_view Name(FlorState value);
std::string_view Name(Player value);
std::string_view Name(Card::Type value);
std::string_view Name(Card::Number value);
std::string_view Name(Card::Rank value);

// Whether an integer is one of the enumeration's values.
template <class Enum>
bool IsValid(int64_t value);

template <class Enum>
std::optional<Enum> Parse(std::string_view name);

}  // namespace Constants::Truco
