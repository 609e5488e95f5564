// The tournament's rules over the players' state codes: which code a player may report next,
// and where each player goes when a round ends. Pure functions, no storage.
//
// The flow: enrolment (1 fee pending, 2 registered) -> first round (1xx) -> the first round's
// winners play the winners' tournament (2xx) and those still standing after a loss play the
// losers' tournament (3xx), each single elimination, round by round -> the two champions meet in
// the final (4xx): the winners' champion plays it as 400/401, the losers' champion as 427/402.
// The winners' champion takes the title by winning; if the losers' champion wins, both play the
// second final (5xx).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace truco::backend::bracket {

enum class Report { Start, Won, Lost, Left, TriviaRight, TriviaWrong };

// What a player's report from `from` to `to` means, or nothing when `to` does not follow from
// `from` by the player's own moves (game start, game end, trivia).
std::optional<Report> ClassifyReport(int32_t from, int32_t to);

// The code a player in `code` moves to after a game with that outcome (Won, Lost or Left), or
// nothing when the code is not a game in progress.
std::optional<int32_t> AfterGame(int32_t code, Report outcome);

// Codes from which a player may look for an opponent and start a game.
bool IsReadyToPlay(int32_t code);
// Stage of a code: 1 first round, 2 winners', 3 losers', 4 final, 5 second final, 0 otherwise.
int32_t StageOf(int32_t code);
// True for the codes that mean the player won the tournament.
bool IsChampion(int32_t code);

// True for the final's codes of the side that started it at 400, the winners' champion's
// (400-410, 417, 418, 421-423).
bool IsFinalWinnersSide(int32_t code);

// A player of a first-round or bracket round (1xx, 2xx, 3xx) as the round's end finds it.
struct RoundPlayer {
  int32_t code = 0;
  bool searched = false;  // looked for an opponent (an opened game counts as a search)
  bool paired = false;    // the search assigned a rival (or a game was opened)
  int gameWinner = 0;     // +1 the player won its game, -1 the rival did, 0 no result or no game
  int gameRival = -1;     // index of the game's rival among the round's players, -1 none
};

// The round's play is over: each player's code once its search and game are settled, with the
// trivia it still owes left owed. By stage (first round, winners', losers'):
// - never looked for an opponent: x09;
// - looked and was left without a game while a player of the same stage never looked: that
//   rival did not show up, x13 (the trivia decides, x11/x12);
// - looked and was left without a game while everyone else of the stage looked too (or was
//   paired and never got the game going): nobody to play, x10, a bye;
// - started its game (x01) and the rival never did, with no result: x13, and the rival x09;
// - a game with a result: won x05, lost x08 (also for a player that never reported the start);
//   a started game without a result counts as left, x02.
std::vector<int32_t> CloseRound(const std::vector<RoundPlayer>& players);

// An unanswered trivia counts as wrong: the code a closed round's code settles to.
int32_t SettleTrivia(int32_t code);

// The codes that say the rival did not show up and the player owes the trivia.
bool OwesNoShowTrivia(int32_t code);

enum class Destination { Eliminated, Winners, Losers };
// Where a settled first-round or bracket code goes next.
Destination After(int32_t settledCode);

// The final and second final, settled at their round's end.
struct FinalOutcome {
  int32_t winnersSide = 0;  // the settled code of the winners' champion (or of either, in 5xx)
  int32_t losersSide = 0;
  // TriviaOwed: a side's rival did not show up (423, 426, 513); the round waits for its trivia
  // and is settled again.
  enum {
    Champion,
    ChampionLosersSide,
    SecondFinal,
    Replay,
    NoWinner,
    TriviaOwed
  } result = NoWinner;
};
// `...Game`: +1 that side won its game, -1 lost, 0 no result; a side that started the game
// (401, 402, 501) while the other never did, with no result, was left without its rival.
FinalOutcome SettleFinal(int32_t winnersCode, bool winnersSearched, int winnersGame,
                         int32_t losersCode, bool losersSearched, int losersGame);
// The second final: `a` and `b` are the two players.
FinalOutcome SettleSecondFinal(int32_t aCode, bool aSearched, int aGame, int32_t bCode,
                               bool bSearched, int bGame);

// Codes the final sides start from.
inline constexpr int32_t kFinalWinnersSide = 400;
inline constexpr int32_t kFinalLosersSide = 427;
inline constexpr int32_t kSecondFinal = 500;
inline constexpr int32_t kWalkoverChampion = 421;
inline constexpr int32_t kExcluded = 900;

}  // namespace truco::backend::bracket
