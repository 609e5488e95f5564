/*
 * Moves tournament players between numeric state codes, where code / 100 is the stage and code %
 * 100 the situation within it. One table of steps drives both the checking of a player's own
 * reports and the settling of what is left unreported. For stages 1 to 3, CloseRound turns open
 * codes into results, SettleTrivia then fails unanswered trivia, and After reads the settled code
 * to choose the next bracket. SettleFinal and SettleSecondFinal do the same for stages 4 and 5,
 * judging both sides together. The functions keep no state between calls.
 */
#include "servers/backend/Bracket.h"

#include <array>

namespace truco::backend::bracket {

namespace {

// One allowed move. In the table a from/to pair occurs once, so ClassifyReport can recover the
// report from the two codes, and a from/report pair occurs once, so AfterGame has a single answer.
// New rows must keep both properties, because the lookups stop at the first match.
struct Step {
  int32_t from;
  int32_t to;
  Report report;
};

// Every move a player makes by itself: a game starts, a game ends, a trivia is answered.
constexpr std::array kSteps = {
    // Game starts.
    Step{100, 101, Report::Start},
    Step{200, 201, Report::Start},
    Step{300, 301, Report::Start},
    Step{400, 401, Report::Start},
    Step{427, 402, Report::Start},
    Step{500, 501, Report::Start},
    // Game ends: won, lost, left.
    Step{101, 105, Report::Won},
    Step{101, 108, Report::Lost},
    Step{101, 102, Report::Left},
    Step{201, 205, Report::Won},
    Step{201, 208, Report::Lost},
    Step{201, 202, Report::Left},
    Step{301, 305, Report::Won},
    Step{301, 308, Report::Lost},
    Step{301, 302, Report::Left},
    Step{401, 407, Report::Won},
    Step{401, 410, Report::Lost},
    Step{401, 403, Report::Left},
    Step{402, 413, Report::Won},
    Step{402, 416, Report::Lost},
    Step{402, 404, Report::Left},
    Step{501, 505, Report::Won},
    Step{501, 508, Report::Lost},
    Step{501, 502, Report::Left},
    // Trivia answered: right, wrong.
    Step{105, 103, Report::TriviaRight},
    Step{105, 104, Report::TriviaWrong},
    Step{108, 106, Report::TriviaRight},
    Step{108, 107, Report::TriviaWrong},
    Step{102, 106, Report::TriviaRight},
    Step{102, 107, Report::TriviaWrong},
    Step{113, 111, Report::TriviaRight},
    Step{113, 112, Report::TriviaWrong},
    Step{205, 203, Report::TriviaRight},
    Step{205, 204, Report::TriviaWrong},
    Step{208, 206, Report::TriviaRight},
    Step{208, 207, Report::TriviaWrong},
    Step{202, 206, Report::TriviaRight},
    Step{202, 207, Report::TriviaWrong},
    Step{213, 211, Report::TriviaRight},
    Step{213, 212, Report::TriviaWrong},
    Step{305, 303, Report::TriviaRight},
    Step{305, 304, Report::TriviaWrong},
    Step{308, 306, Report::TriviaRight},
    Step{308, 307, Report::TriviaWrong},
    Step{302, 306, Report::TriviaRight},
    Step{302, 307, Report::TriviaWrong},
    Step{313, 311, Report::TriviaRight},
    Step{313, 312, Report::TriviaWrong},
    Step{407, 405, Report::TriviaRight},
    Step{407, 406, Report::TriviaWrong},
    Step{410, 408, Report::TriviaRight},
    Step{410, 409, Report::TriviaWrong},
    Step{403, 408, Report::TriviaRight},
    Step{403, 409, Report::TriviaWrong},
    Step{404, 411, Report::TriviaRight},
    Step{404, 412, Report::TriviaWrong},
    Step{413, 411, Report::TriviaRight},
    Step{413, 412, Report::TriviaWrong},
    Step{416, 414, Report::TriviaRight},
    Step{416, 415, Report::TriviaWrong},
    Step{423, 421, Report::TriviaRight},
    Step{423, 422, Report::TriviaWrong},
    Step{426, 424, Report::TriviaRight},
    Step{426, 425, Report::TriviaWrong},
    Step{505, 503, Report::TriviaRight},
    Step{505, 504, Report::TriviaWrong},
    Step{508, 506, Report::TriviaRight},
    Step{508, 507, Report::TriviaWrong},
    Step{502, 506, Report::TriviaRight},
    Step{502, 507, Report::TriviaWrong},
    Step{513, 511, Report::TriviaRight},
    Step{513, 512, Report::TriviaWrong},
};

// The trivia answered wrong from a code that owes one (or from a left game).
int32_t WrongTrivia(int32_t code) {
  // Codes that owe no trivia have no TriviaWrong row and come back unchanged, so settling twice is
  // harmless: 105 becomes 104, and 104 stays 104.
  for (const Step& step : kSteps) {
    if (step.from == code && step.report == Report::TriviaWrong) return step.to;
  }
  return code;
}

// A game's recorded result for a player in `code` (x01, 401, 402, 501): won, lost, or left
// without a result.
int32_t AfterResult(int32_t code, int gameWinner) {
  // The sign of gameWinner is taken from this player's side, and zero means no recorded result.
  // For 201, the values 1, -1 and 0 lead to 205, 208 and 202.
  const Report outcome = gameWinner > 0   ? Report::Won
                         : gameWinner < 0 ? Report::Lost
                                          : Report::Left;
  // A code without such a step, such as one already past its game, is kept.
  return AfterGame(code, outcome).value_or(code);
}

// Final and second final codes that still owe something at the round's end.
int32_t SettleFinalCode(int32_t code, int gameWinner) {
  // A started game is first given its result and then its trivia is failed, so 401 with a win goes
  // through 407 to 406. Other codes have at most the trivia left to fail.
  switch (code) {
    case 401:
    case 402:
    case 501:
      return WrongTrivia(AfterResult(code, gameWinner));
    default:
      return WrongTrivia(code);
  }
}

}  // namespace

// Empty when the table has no such move, for example 100 to 105, which skips the start of the
// game.
std::optional<Report> ClassifyReport(int32_t from, int32_t to) {
  for (const Step& step : kSteps) {
    if (step.from == from && step.to == to) return step.report;
  }
  return std::nullopt;
}

std::optional<int32_t> AfterGame(int32_t code, Report outcome) {
  for (const Step& step : kSteps) {
    if (step.from == code && step.report == outcome) return step.to;
  }
  return std::nullopt;
}

// These are exactly the codes that have a Start step in the table; the two must be changed
// together.
bool IsReadyToPlay(int32_t code) {
  return code == 100 || code == 200 || code == 300 || code == 400 || code == 427 || code == 500;
}

// Zero marks a code outside stages 1 to 5, such as 99 or 600. Callers can therefore use the result
// as an index into a six-element array.
int32_t StageOf(int32_t code) {
  const int32_t stage = code / 100;
  return stage >= 1 && stage <= 5 ? stage : 0;
}

// Reached by a right answer after a win (405, 503) or after a rival's no-show (421, 511).
bool IsChampion(int32_t code) {
  return code == 405 || code == 421 || code == 503 || code == 511;
}

// Both sides of the final share stage 4, so the stage alone cannot tell them apart; 401 belongs
// here, while 402 and 427 do not.
bool IsFinalWinnersSide(int32_t code) {
  return code == 400 || code == 401 || code == 403 || (code >= 405 && code <= 410) || code == 417 ||
         code == 418 || (code >= 421 && code <= 423);
}

// The result has one code per player, in input order. gameRival is an index into players, negative
// when there is no game. Rivals are read from the input codes and not from those already closed,
// so the order of the players does not change the outcome. Trivia still owed stays open here, as
// in 105 or 113, until SettleTrivia.
std::vector<int32_t> CloseRound(const std::vector<RoundPlayer>& players) {
  auto unitOf = [](int32_t code) { return code % 100; };
  // A stage in which some player never looked for an opponent.
  bool absent[6] = {};
  for (const RoundPlayer& p : players) {
    if (unitOf(p.code) == 0 && !p.searched) absent[StageOf(p.code)] = true;
  }
  // The game's rival started it (x01), this player never did, and nothing was recorded.
  auto rivalStartedAlone = [&](const RoundPlayer& p) {
    if (p.gameRival < 0 || static_cast<size_t>(p.gameRival) >= players.size()) return false;
    const RoundPlayer& rival = players[static_cast<size_t>(p.gameRival)];
    return unitOf(rival.code) == 1 && rival.gameWinner == 0 && p.gameWinner == 0;
  };
  std::vector<int32_t> closed;
  closed.reserve(players.size());
  for (const RoundPlayer& p : players) {
    const int32_t base = p.code / 100 * 100;
    const int32_t stage = StageOf(p.code);
    int32_t code = p.code;
    // Finals need both sides judged at once, so their codes pass through unchanged.
    if (stage < 1 || stage > 3) {
      closed.push_back(code);
      continue;
    }
    switch (unitOf(p.code)) {
      case 0:
        // A player who never searched, or whose rival started alone, is the one who did not show
        // up, which gives x09.
        if (!p.searched || rivalStartedAlone(p)) {
          code = base + 9;
        } else if (p.gameWinner != 0) {
          // The result counts even though this player never reported the start: 200 with a loss is
          // treated as 201 and becomes 208.
          code = AfterResult(base + 1, p.gameWinner);
        } else if (!p.paired && p.gameRival < 0 && absent[stage]) {
          // Searching in vain while someone in the same stage was absent counts as a rival's
          // no-show and owes trivia. Without an absentee the player gets x10, which After advances
          // with no trivia.
          code = base + 13;
        } else {
          code = base + 10;
        }
        break;
      case 1:
        // The waiting player gets x13 while the same pass gives the rival x09. If both started and
        // nothing was recorded, both fall to the other branch and become x02.
        if (p.gameWinner == 0 && p.gameRival >= 0 &&
            unitOf(players[static_cast<size_t>(p.gameRival)].code) == 0) {
          code = base + 13;
        } else {
          code = AfterResult(p.code, p.gameWinner);
        }
        break;
      default:
        break;
    }
    closed.push_back(code);
  }
  return closed;
}

// Must run before After, which would eliminate a winner still at 105 or 113 just like one who
// answered wrong.
int32_t SettleTrivia(int32_t code) {
  return WrongTrivia(code);
}

bool OwesNoShowTrivia(int32_t code) {
  const int32_t stage = StageOf(code);
  return (stage >= 1 && stage <= 3 && code % 100 == 13) || code == 423 || code == 426 ||
         code == 513;
}

// Expects a settled code. From stage 1, 103 goes to Winners, while 106 and 109 get a second chance
// in Losers. In stages 2 and 3 whoever does not advance is out.
Destination After(int32_t settledCode) {
  const int32_t unit = settledCode % 100;
  const bool advances = unit == 3 || unit == 10 || unit == 11;
  switch (StageOf(settledCode)) {
    case 1:
      if (advances) return Destination::Winners;
      if (unit == 6 || unit == 9) return Destination::Losers;
      return Destination::Eliminated;
    case 2:
      return advances ? Destination::Winners : Destination::Eliminated;
    case 3:
      return advances ? Destination::Losers : Destination::Eliminated;
    default:
      return Destination::Eliminated;
  }
}

// Game values are signed from each side's own view. Unanswered trivia is failed here, so a call
// made while 423 or 426 is still pending turns it into 422 or 425 and does not owe it again.
FinalOutcome SettleFinal(int32_t winnersCode, bool winnersSearched, int winnersGame,
                         int32_t losersCode, bool losersSearched, int losersGame) {
  FinalOutcome outcome;
  // A side that never reported the start of a game with a result is settled by that result.
  if (winnersCode == kFinalWinnersSide && winnersGame != 0) winnersCode = 401;
  if (losersCode == kFinalLosersSide && losersGame != 0) losersCode = 402;
  // A side that started the game its rival never started, with nothing recorded, was left
  // waiting: the rival did not show up.
  const bool winnersAlone = (winnersCode == 401 && winnersGame == 0 && losersCode == 427);
  const bool losersAlone = (losersCode == 402 && losersGame == 0 && winnersCode == 400);
  // A side left waiting is put back to its ready code so that the no-show test below sees it. With
  // 401, no result and 427, the losers' side becomes 419 even if it searched, and the outcome is
  // 423 against 419.
  int32_t w = winnersCode == kFinalWinnersSide
                  ? (winnersSearched && !losersAlone ? kFinalWinnersSide : 417)
                  : (winnersAlone ? kFinalWinnersSide : SettleFinalCode(winnersCode, winnersGame));
  int32_t l = losersCode == kFinalLosersSide
                  ? (losersSearched && !winnersAlone ? kFinalLosersSide : 419)
                  : (losersAlone ? kFinalLosersSide : SettleFinalCode(losersCode, losersGame));
  // No game was played: a side that looked for its rival in vain answers the trivia for the
  // walkover (423 for the title, 426 for the second final).
  if (w == kFinalWinnersSide && l == 419) {
    outcome.winnersSide = 423;
    outcome.losersSide = l;
    outcome.result = FinalOutcome::TriviaOwed;
    return outcome;
  }
  if (w == 417 && l == kFinalLosersSide) {
    outcome.winnersSide = w;
    outcome.losersSide = 426;
    outcome.result = FinalOutcome::TriviaOwed;
    return outcome;
  }
  // Both sides searched without meeting, or neither appeared. This must precede the tests below,
  // where 417 counts as still alive and would win by walkover.
  if ((w == kFinalWinnersSide && l == kFinalLosersSide) || (w == 417 && l == 419)) {
    outcome.winnersSide = kFinalWinnersSide;
    outcome.losersSide = kFinalLosersSide;
    outcome.result = FinalOutcome::Replay;
    return outcome;
  }
  outcome.winnersSide = w;
  outcome.losersSide = l;
  if (w == 405) {
    outcome.result = FinalOutcome::Champion;
    return outcome;
  }
  // Alive means the title is still within reach: the winners' side lost but answered right (408)
  // or did not show up (417), and the losers' side won and answered right (411) or did so after a
  // no-show (424). Two live sides, such as 408 and 411, need a second final; a lone one is
  // champion. With neither, as in 406 and 415, the default result stands.
  const bool winnersAlive = w == 408 || w == 417;
  const bool losersAlive = l == 411 || l == 424;
  if (winnersAlive && losersAlive) {
    outcome.result = FinalOutcome::SecondFinal;
  } else if (winnersAlive) {
    outcome.winnersSide = kWalkoverChampion;
    outcome.result = FinalOutcome::Champion;
  } else if (losersAlive) {
    outcome.losersSide = kWalkoverChampion;
    outcome.result = FinalOutcome::ChampionLosersSide;
  }
  return outcome;
}

// Works like SettleFinal, but both players use the same codes, and two absentees (509 and 509) do
// not lead to a replay.
FinalOutcome SettleSecondFinal(int32_t aCode, bool aSearched, int aGame, int32_t bCode,
                               bool bSearched, int bGame) {
  FinalOutcome outcome;
  if (aCode == kSecondFinal && aGame != 0) aCode = 501;
  if (bCode == kSecondFinal && bGame != 0) bCode = 501;
  // A player that started the game its rival never started, with nothing recorded.
  const bool aAlone = aCode == 501 && aGame == 0 && bCode == kSecondFinal;
  const bool bAlone = bCode == 501 && bGame == 0 && aCode == kSecondFinal;
  int32_t a = aCode == kSecondFinal ? (aSearched && !bAlone ? kSecondFinal : 509)
                                    : (aAlone ? kSecondFinal : SettleFinalCode(aCode, aGame));
  int32_t b = bCode == kSecondFinal ? (bSearched && !aAlone ? kSecondFinal : 509)
                                    : (bAlone ? kSecondFinal : SettleFinalCode(bCode, bGame));
  if (a == kSecondFinal && b == kSecondFinal) {
    outcome.winnersSide = a;
    outcome.losersSide = b;
    outcome.result = FinalOutcome::Replay;
    return outcome;
  }
  // A player whose rival did not show up answers the trivia for the title (513).
  if (a == kSecondFinal && b == 509) a = 513;
  if (b == kSecondFinal && a == 509) b = 513;
  outcome.winnersSide = a;
  outcome.losersSide = b;
  if (a == 513 || b == 513) {
    outcome.result = FinalOutcome::TriviaOwed;
  } else if (IsChampion(a)) {
    outcome.result = FinalOutcome::Champion;
  } else if (IsChampion(b)) {
    outcome.result = FinalOutcome::ChampionLosersSide;
  }
  return outcome;
}

}  // namespace truco::backend::bracket
