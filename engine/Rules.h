// The rules of every call and answer, and the points they give. Stateless functions over a
// GameData: they change the state in place and write Spanish diagnostic lines; an inadmissible
// request changes nothing. Every function is total: it reads no card that is not there, and on
// a state the table never produces it refuses with a diagnostic line.
//
// Sections:
//   Truco ladder, hand points, mazo, time-out, departure   (Rules.cpp)
//   Envido                                                  (RulesEnvido.cpp)
//   Flor                                                    (RulesFlor.cpp)
//   Delayed point routines and match end                    (RulesPoints.cpp)
#pragma once

#include <cstdint>
#include <span>

#include "engine/Card.h"
#include "engine/Constants.h"
#include "engine/GameData.h"
#include "engine/Routine.h"

class Rules {
 public:
  using Player = Constants::Truco::Player;
  using ActionCaller = Constants::Truco::ActionCaller;
  using EnvidoState = Constants::Truco::EnvidoState;
  using FlorState = Constants::Truco::FlorState;
  using Cards = std::span<const Card* const>;

  Rules() = delete;

  // --- Truco ladder -------------------------------------------------------------------------
  // The caller sings the next step of the ladder (a raise over a pending call accepts it).
  static void CallingTruco(GameData& gs, ActionCaller caller);
  // Answers the pending truco-ladder call; "no quiero" ends the hand for the caller's seat.
  static void TrucoCallAnswer(GameData& gs, ActionCaller answerer, bool answer);
  // Adds the points the hand is worth (by the truco ladder) to `handWinner`.
  static void AddTrucoPoints(GameData& gs);
  // The seat goes to the mazo: the hand ends and the other seat wins it. Sets the four fields
  // only; the caller adds the points with AddTrucoPoints. Refused when the hand is already over.
  static void Mazo(GameData& gs, Player seat);
  // The seat let its time to act run out.
  static void TimeOut(GameData& gs, Player seat);
  // The seat left the match in the middle of a hand.
  static void LeavedHand(GameData& gs, Player seat);

  // --- Envido -------------------------------------------------------------------------------
  static void CallEnvido(GameData& gs, ActionCaller caller, EnvidoState newState);
  static void AddRefusedEnvidoPoints(GameData& gs, ActionCaller envidoLooser);
  static void GetEnvidoWinner(GameData& gs);
  static int32_t FaltaEnvidoPoints(const GameData& gs);
  // Envido points of three cards (0 to 33); -1 for fewer than three.
  static int32_t EnvidoPoints(Cards cards);
  static int32_t TwoCardsEnvidoPoints(const Card& cardA, const Card& cardB);
  static int32_t OneCardEnvidoPoints(const Card& card);
  // The cards that make up the envido of three cards; empty for fewer than three.
  static CardList EnvidoCards(Cards cards);
  // A seat's three envido cards: its dealt cards, the ones still in hand first.
  static CardList SeatEnvidoCards(const GameData& gs, Player seat);
  // The points of the accepted or refused envido state (the falta states: 0 here, computed by
  // FaltaEnvidoPoints when accepted).
  static int32_t AcceptedEnvidoPoints(EnvidoState state);
  static int32_t RefusedEnvidoPoints(EnvidoState state);

  // --- Flor ---------------------------------------------------------------------------------
  // The first three cards share one suit (false for fewer than three).
  static bool Flor(Cards cards);
  // 20 plus the envido value of each of the three cards (20 to 38); 0 for fewer than three.
  static int32_t FlorPoints(Cards cards);
  // A seat's flor cards: in hand, then played.
  static CardList SeatFlorCards(const GameData& gs, Player seat);
  static void CallFlor(GameData& gs, ActionCaller caller, FlorState requested);
  static void GetFlorWinner(GameData& gs);
  static void AddFlorRefusedPoints(GameData& gs, ActionCaller refuser);

  // --- Delayed point routines and match end --------------------------------------------------
  // Each waits `timer` seconds, then acts on the state as it is then.
  static truco::Routine AddWinnedEnvidoPoints(GameData& gs, float timer);
  static truco::Routine AddWinnedFlorPoints(GameData& gs, float timer);
  static truco::Routine CheckForAWinner(GameData& gs, float timer);
  // The winner check of CheckForAWinner, run at once: for the headless playouts, where nothing
  // can happen between a zero wait and its end.
  static void CheckForAWinnerNow(GameData& gs);

  // Adds points to a seat's score. Once a seat has reached maxScore the match is decided: later
  // awards are dropped, so the seat that reached the target first is the only winner.
  static void AwardPoints(GameData& gs, Player seat, int32_t points);
  // True when a score has reached maxScore.
  static bool MatchDecided(const GameData& gs);
};
