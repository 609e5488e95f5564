#include "servers/backend/Bracket.h"

#include <array>

namespace truco::backend::bracket {

namespace {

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
  for (const Step& step : kSteps) {
    if (step.from == code && step.report == Report::TriviaWrong) return step.to;
  }
  return code;
}

// A game in progress settled by its recorded result, then its trivia counted wrong.
int32_t SettleGame(int32_t code, int gameWinner) {
  const Report outcome = gameWinner > 0   ? Report::Won
                         : gameWinner < 0 ? Report::Lost
                                          : Report::Left;
  return WrongTrivia(AfterGame(code, outcome).value_or(code));
}

// Final and second final codes that still owe something at the round's end.
int32_t SettleFinalCode(int32_t code, int gameWinner) {
  switch (code) {
    case 401:
    case 402:
    case 501:
      return SettleGame(code, gameWinner);
    default:
      return WrongTrivia(code);
  }
}

}  // namespace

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

bool IsReadyToPlay(int32_t code) {
  return code == 100 || code == 200 || code == 300 || code == 400 || code == 427 || code == 500;
}

int32_t StageOf(int32_t code) {
  const int32_t stage = code / 100;
  return stage >= 1 && stage <= 5 ? stage : 0;
}

bool IsChampion(int32_t code) {
  return code == 405 || code == 421 || code == 503 || code == 511;
}

int32_t SettleRoundEnd(int32_t code, bool searched, int gameWinner) {
  const int32_t base = code / 100 * 100;
  switch (code - base) {
    case 0:
      return base + (searched ? 10 : 9);
    case 1:
      return SettleGame(code, gameWinner);
    default:
      return WrongTrivia(code);
  }
}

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

FinalOutcome SettleFinal(int32_t winnersCode, bool winnersSearched, int winnersGame,
                         int32_t losersCode, bool losersSearched, int losersGame) {
  FinalOutcome outcome;
  int32_t w = winnersCode == kFinalWinnersSide ? (winnersSearched ? kFinalWinnersSide : 417)
                                               : SettleFinalCode(winnersCode, winnersGame);
  int32_t l = losersCode == kFinalLosersSide ? (losersSearched ? kFinalLosersSide : 419)
                                             : SettleFinalCode(losersCode, losersGame);
  // No game was played: a side that looked for its rival in vain gets the walkover.
  if (w == kFinalWinnersSide && l == 419) {
    outcome.winnersSide = kWalkoverChampion;
    outcome.losersSide = l;
    outcome.result = FinalOutcome::Champion;
    return outcome;
  }
  if (w == 417 && l == kFinalLosersSide) l = 424;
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

FinalOutcome SettleSecondFinal(int32_t aCode, bool aSearched, int aGame, int32_t bCode,
                               bool bSearched, int bGame) {
  FinalOutcome outcome;
  int32_t a =
      aCode == kSecondFinal ? (aSearched ? kSecondFinal : 509) : SettleFinalCode(aCode, aGame);
  int32_t b =
      bCode == kSecondFinal ? (bSearched ? kSecondFinal : 509) : SettleFinalCode(bCode, bGame);
  if (a == kSecondFinal && b == kSecondFinal) {
    outcome.winnersSide = a;
    outcome.losersSide = b;
    outcome.result = FinalOutcome::Replay;
    return outcome;
  }
  // A player whose rival did not look for the game: first 510, then the title.
  if (a == kSecondFinal && b == 509) a = kSecondFinalWalkoverChampion;
  if (b == kSecondFinal && a == 509) b = kSecondFinalWalkoverChampion;
  outcome.winnersSide = a;
  outcome.losersSide = b;
  if (IsChampion(a)) {
    outcome.result = FinalOutcome::Champion;
  } else if (IsChampion(b)) {
    outcome.result = FinalOutcome::ChampionLosersSide;
  }
  return outcome;
}

}  // namespace truco::backend::bracket
