// What a player's tournament state code means: its label in the tournament list, its status
// group on the play panel, the message announced when the code changes, whether it owes the
// trivia answer, and the codes the client moves to when a tournament game starts, when it ends
// and when the trivia is answered. Pure, class-wide functions of the code; no state.
//
// The codes are grouped by hundreds (0-2 enrolment, 1xx first round, 2xx winners' tournament,
// 3xx losers' tournament, 4xx final, 5xx second final, 900/901 special) and are the values of
// Model::UserMetaTournamentState. A value outside the 89 known codes has label "-", group 9, no
// message, owes no trivia and has no next code.
#pragma once

#include <cstdint>
#include <string>

namespace truco::tournaments {

class UserMetaTournamentDecoder {
 public:
  // Returned by TellMyNextStateBeforeGame for a code that is not ready for a game.
  static constexpr int32_t kNotReadyForGame = -777;
  // Returned by TellMeMyNextStateAfterAnswerTrivia for a code that owes no trivia outcome.
  static constexpr int32_t kNoTriviaOutcome = -999;
  // Group of a code outside the table (and of 901).
  static constexpr int kNoGroup = 9;

  // Game outcomes for TellMeMyNextStateAfterGame; any other value means the player left.
  static constexpr int kWon = 1;
  static constexpr int kLost = -1;
  static constexpr int kLeft = 0;

  // Short label for the tournament list; "-" for a code outside the table.
  static std::string DecodeForTournamentMenu(int32_t state);
  // Status group 0..10 for the play panel; 9 for a code outside the table.
  static int DecodeTournamentStateToInt(int32_t state);
  // Text of a status group (empty for 9 and for a value that is no group).
  static std::string StatusTextForGroup(int group);
  // The message announced once when the player's code changes; empty when there is none.
  static std::string DecoderForMessages(int32_t state);
  // True when the code means the player owes the trivia answer.
  static bool DecoderForAnswerTrivia(int32_t state);
  // The code to report when a tournament game starts; kNotReadyForGame otherwise.
  static int32_t TellMyNextStateBeforeGame(int32_t state);
  // The code after the game: action kWon, kLost, anything else = left. A code without a game
  // outcome is returned unchanged, with a diagnostic line.
  static int32_t TellMeMyNextStateAfterGame(int32_t state, int action);
  // The code after the trivia; kNoTriviaOutcome for a code that owes no trivia outcome.
  static int32_t TellMeMyNextStateAfterAnswerTrivia(int32_t state, bool rightAnswer);
  // True exactly for code 1 (the fee is not yet paid).
  static bool PaymentPending(int32_t state);
};

}  // namespace truco::tournaments
