// Whole matches on the real table screen: a scripted local player presses the real buttons and
// plays its cards by tapping them twice or by dragging them, against the bot, to the end of the
// match. Every bot action is checked against its delay on the manual clock, the end-of-hand and
// end-of-match staging against theirs, and an accepted envido's points against their delay.
#include <algorithm>
#include <optional>
#include <utility>

#include "engine/HandFlow.h"
#include "engine/Rules.h"
#include "offline_support.h"
#include "table/TableObjects.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

// The number of physics steps after a turn begins until the controller's timer, summed in
// single precision as the controller sums it, goes past `threshold`.
// When the turn has already been seen by a step (`timer` already counting), from that value.
int StepsPast(float threshold, float timer = 0) {
  // The controller adds the step before it compares, so it acts one step later at the soonest.
  int steps = 0;
  do {
    timer += 0.02f;
    ++steps;
  } while (!(timer > threshold));
  return steps;
}

// What the bot has done so far, to see when it acts.
struct BotMarks {
  size_t played = 0;
  TrucoState truco = TrucoState::NADA;
  EnvidoState envido = EnvidoState::NADA;
  FlorState flor = FlorState::NADA;
  Player handWinner = Player::NO_ONE;
  Player whoTruco = Player::NO_ONE, whoEnvido = Player::NO_ONE, whoFlor = Player::NO_ONE;
  static BotMarks Of(const GameData& gs) {
    return {gs.player2PlayedCards.size(),
            gs.trucoState,
            gs.envidoState,
            gs.florState,
            gs.handWinner,
            gs.whoCalledLastTruco,
            gs.whoCalledLastEnvido,
            gs.whoCalledLastFlor};
  }
  bool operator==(const BotMarks&) const = default;
};

class WholeMatch : public OfflineTable {
 protected:
  struct Totals {
    // Whether the end-of-hand staging had begun before the step that ended the match.
    bool endHandStagedBeforeMatchEnd = false;
    int hands = 0;
    int botActions = 0;
    int envidosShown = 0;
    int drags = 0;
    int doubleTaps = 0;
    int florHands = 0;
  };

  // Every frame the scripted player runs passes through Watch, so the end of a hand, of the
  // match and an envido's credit are seen in the frame they happen, also when that frame is in
  // the middle of one of the player's moves (a panel that slides in, a drag, a double tap).
  Totals totals_;
  int frames_ = 0;
  int handOverAt_ = -1;
  int matchOverAt_ = -1;
  bool endHandStagedBeforeStep_ = false;
  std::optional<int> envidoDecidedAt_;
  int32_t scoreAtEnvido_ = 0;
  Player envidoWinner_ = Player::NO_ONE;

  void Watch() {
    ++frames_;
    GameData& gs = Gs();
    // Envido points are credited 3.5 s after an accepted envido is decided.
    if (envidoDecidedAt_ && gs.ScoreOf(envidoWinner_) != scoreAtEnvido_ &&
        gs.envidoWinnedPoints > 0) {
      const double elapsed = (frames_ - *envidoDecidedAt_) * kStep;
      if (gs.gameOnCourse || elapsed < 3.6) {
        EXPECT_NEAR(elapsed, 3.5, kStep + 1e-9);
      }
      ++totals_.envidosShown;
      envidoDecidedAt_.reset();
    }
    if (gs.envidoWinner != envidoWinner_ && gs.envidoWinner != Player::NO_ONE &&
        EnvidoWasAccepted(gs) && !envidoDecidedAt_) {
      envidoDecidedAt_ = frames_;
      scoreAtEnvido_ = gs.ScoreOf(gs.envidoWinner);
    }
    envidoWinner_ = gs.envidoWinner;
    if (!gs.gameOnCourse && handOverAt_ < 0) handOverAt_ = frames_;
    if (!gs.matchOnCourse && matchOverAt_ < 0) {
      matchOverAt_ = frames_;
      totals_.endHandStagedBeforeMatchEnd = endHandStagedBeforeStep_;
    }
    endHandStagedBeforeStep_ = Table()->isShowingEndHandObjects;
  }
  void Step() {
    Head().Step();
    Watch();
  }
  void Advance(double seconds) {
    for (int i = static_cast<int>(seconds / kStep + 0.5); i > 0; --i) Step();
  }
  template <class Condition>
  bool WatchUntil(Condition done, double seconds) {
    for (int i = static_cast<int>(seconds / kStep + 0.5); i > 0; --i) {
      if (done()) return true;
      Step();
    }
    return done();
  }
  bool Click(const std::string& name) {
    const bool clicked = Head().Click(name);
    Watch();
    return clicked;
  }
  bool PressAt(const std::string& name) {
    const bool pressed = Head().PressAt(name);
    if (pressed) Watch();
    return pressed;
  }
  void Release(std::optional<runtime::Vec2> at = std::nullopt) {
    if (at) {
      Head().Release(*at);
    } else {
      Head().Release();
    }
    Watch();
  }
  void DragTo(runtime::Vec2 from, runtime::Vec2 to, int frames) {
    for (int i = 1; i <= frames; ++i) {
      const float part = static_cast<float>(i) / static_cast<float>(frames);
      Head().DragTo({from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part}, 1);
      Watch();
    }
  }

  bool LocalTurn() {
    return Gs().playerPlay == Player::PLAYER_1 || Gs().playerMustAnswer == Player::PLAYER_1;
  }
  bool BotTurn() {
    return Gs().playerPlay == Player::PLAYER_2 || Gs().playerMustAnswer == Player::PLAYER_2;
  }
  // Shown, interactable and the front-most control under its own centre.
  bool Usable(const std::string& name) {
    runtime::GameObject* object = Rt().Find(name);
    if (object == nullptr || !object->activeInHierarchy() || !table::IsInteractable(object)) {
      return false;
    }
    const std::optional<runtime::Vec2> center = Head().CenterOf(name);
    if (!center) return false;
    const std::vector<runtime::GameObject*> hits = runtime::HitTestInterface(Rt(), *center);
    return !hits.empty() && (hits.front() == object || hits.front()->IsDescendantOf(*object));
  }
  // Steps a few frames so a panel slides in, then presses.
  bool ClickWhenUsable(const std::string& name) {
    if (!WatchUntil([&] { return Usable(name); }, 1.0)) return false;
    Advance(0.4);
    return Click(name);
  }

  // One move of the scripted player. Alternates its gestures and makes calls now and then so
  // that the answers of the bot are exercised too.
  void LocalMove() {
    Totals& totals = totals_;
    GameData& gs = Gs();
    const int envido = Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, Player::PLAYER_1).span());
    if (gs.playerMustAnswer == Player::PLAYER_1) {
      if (gs.florIsActive && gs.florState > FlorState::NADA && gs.florWinner == Player::NO_ONE) {
        if (gs.florState == FlorState::FLOR_CANTADO) {
          // Answered from the envido panel: skip the song.
          ASSERT_TRUE(Click("Boton_Envido"));
          ASSERT_TRUE(ClickWhenUsable("Boton_Falta_Envido"));
        } else {
          ASSERT_TRUE(Click("Boton_Quiero"));
        }
        return;
      }
      if (gs.envidoWinner == Player::NO_ONE && Constants::Truco::IsEnvidoWaiting(gs.envidoState)) {
        ASSERT_TRUE(Click(envido >= 25 ? "Boton_Quiero" : "Boton_No_Quiero"));
        return;
      }
      // A truco-ladder call: through the answer panel.
      ASSERT_TRUE(Click("Boton_Responder"));
      const bool strong = std::any_of(gs.player1Cards.begin(), gs.player1Cards.end(),
                                      [](const Card* c) { return static_cast<int>(c->rank) >= 9; });
      ASSERT_TRUE(ClickWhenUsable(strong ? "Boton_Quiero_Panel" : "Boton_No_Quiero_Panel"));
      return;
    }
    const bool localFlor = gs.player1Flor;
    if (gs.florIsActive && localFlor && gs.florState == FlorState::NADA &&
        gs.player1PlayedCards.empty() && Usable("Boton_Flor")) {
      ASSERT_TRUE(Click("Boton_Flor"));
      return;
    }
    if (gs.round == 1 && gs.envidoState == EnvidoState::NADA && envido >= 27 &&
        Usable("Boton_Envido")) {
      ASSERT_TRUE(Click("Boton_Envido"));
      ASSERT_TRUE(ClickWhenUsable("Boton_Envido_Envido"));
      return;
    }
    if (gs.round == 2 && gs.trucoState == TrucoState::NADA && Usable("Boton_Truco")) {
      ASSERT_TRUE(Click("Boton_Truco"));
      return;
    }
    // Play the first card still in hand, by double tap or by drag, in turns.
    const std::vector<runtime::GameObject*>& hand = Table()->myCards;
    ASSERT_FALSE(hand.empty());
    const std::string name = hand.front()->name();
    const size_t before = gs.player1PlayedCards.size();
    if ((totals.drags + totals.doubleTaps) % 2 == 0) {
      const runtime::Vec2 at = *Head().CenterOf(name);
      ASSERT_TRUE(PressAt(name));
      DragTo(at, {at.x, 1000}, 8);
      Release(runtime::Vec2{at.x, 1000});
      ++totals.drags;
    } else {
      // The tap window is a rolling 0.6 s: a pair of taps that straddles its reset is two
      // single taps, and the player taps again.
      for (int attempt = 0; attempt < 4 && gs.player1PlayedCards.size() == before; ++attempt) {
        ASSERT_TRUE(PressAt(name));
        Release();
        Advance(0.14);  // the first release sends the card back in 0.125 s
        ASSERT_TRUE(PressAt(name));
        Release();
        if (gs.player1PlayedCards.size() == before) Advance(0.14);
      }
      ++totals.doubleTaps;
    }
    ASSERT_EQ(gs.player1PlayedCards.size(), before + 1)
        << "la carta no se jugó: " << name << " play=" << static_cast<int>(gs.playerPlay)
        << " answer=" << static_cast<int>(gs.playerMustAnswer)
        << " truco=" << static_cast<int>(gs.trucoState)
        << " envido=" << static_cast<int>(gs.envidoState)
        << " flor=" << static_cast<int>(gs.florState) << " round=" << gs.round
        << " drag=" << (totals.drags + totals.doubleTaps) << " onCourse=" << gs.gameOnCourse;
  }

  // Plays until the match is over; checks every delay on the way.
  Totals PlayMatch(int maxHands = 40) {
    Totals& totals = totals_;
    int botTurnStart = -1;
    float botThreshold = 0;
    float botTimerAtStart = 0;
    // The timer at the start of the bot's turn: 0 when the controller has not seen the new turn
    // yet (its next step resets it), else what it has counted so far.
    auto threshold = [&] {
      const GameData& g = Gs();
      if (g.playerFirst == Player::PLAYER_2 && g.player2PlayedCards.empty()) {
        return GameManagerOffline::kBotManoFirstCardSeconds;
      }
      if (g.playerMustAnswer == Player::PLAYER_2) return GameManagerOffline::kBotAnswerSeconds;
      return Table()->botSeat.waitTimeForBOTin + GameManagerOffline::kBotCardSeconds;
    };
    auto timerNow = [&] {
      GameManagerOffline* table = Table();
      const bool seen = table->lastPlayerPlayed == Gs().playerPlay &&
                        table->lastPlayerAnswered == Gs().playerMustAnswer;
      return seen ? table->timer : 0.0f;
    };
    bool botWasTurn = false;
    BotMarks marks = BotMarks::Of(Gs());
    Player mano = Gs().playerFirst;
    int32_t score1 = 0, score2 = 0;
    uint64_t loads = Rt().sceneLoadCount();
    while (totals.hands < maxHands) {
      GameData& gs = Gs();
      if (!gs.matchOnCourse) break;
      if (Rt().sceneLoadCount() != loads) {
        loads = Rt().sceneLoadCount();
        // A new hand on the same match: the mano passes, the scores stay.
        EXPECT_NE(gs.playerFirst, mano);
        EXPECT_EQ(gs.player1Score, score1);
        EXPECT_EQ(gs.player2Score, score2);
        EXPECT_EQ(gs.player1Cards.size(), 3u);
        EXPECT_EQ(gs.player2Cards.size(), 3u);
        mano = gs.playerFirst;
        botWasTurn = false;
        handOverAt_ = -1;
        envidoDecidedAt_.reset();
        marks = BotMarks::Of(gs);
      }
      // The bot's turn begins: its delay is fixed by the situation at that moment.
      const bool botTurn = BotTurn();
      if (botTurn && !botWasTurn) {
        botTurnStart = frames_;
        botTimerAtStart = timerNow();
        botThreshold = threshold();
      }
      botWasTurn = botTurn;
      if (LocalTurn() && gs.gameOnCourse && Table()->timer > 0.5f) {
        LocalMove();
        if (::testing::Test::HasFatalFailure()) return totals;
        if (!gs.matchOnCourse) break;
        botWasTurn = BotTurn();
        if (botWasTurn) {
          botTurnStart = frames_;
          botTimerAtStart = timerNow();
          botThreshold = threshold();
        }
        marks = BotMarks::Of(gs);
      }

      Step();

      // A bot action happens inside a physics step: exactly when its timer passes its delay.
      const BotMarks now = BotMarks::Of(Gs());
      if (botWasTurn && now != marks) {
        const bool byBot = now.played != marks.played || now.whoTruco == Player::PLAYER_2 ||
                           now.whoEnvido == Player::PLAYER_2 || now.whoFlor == Player::PLAYER_2 ||
                           now.truco != marks.truco || now.handWinner != marks.handWinner;
        if (byBot) {
          EXPECT_EQ(frames_ - botTurnStart, StepsPast(botThreshold, botTimerAtStart))
              << "retraso del bot " << botThreshold << " s en la mano " << totals.hands;
          ++totals.botActions;
          botWasTurn = false;
        }
      }
      marks = now;

      // The new-hand button comes in 2.34 s after the hand ends (4.05 s with cards to show).
      if (handOverAt_ >= 0 && Table()->animNextHandButton &&
          Table()->animNextHandButton->GetBool("ButtonIsIn")) {
        const bool shown = (Gs().envidoWinner != Player::NO_ONE && EnvidoWasAccepted(Gs())) ||
                           Gs().florWinner != Player::NO_ONE;
        EXPECT_NEAR((frames_ - handOverAt_) * kStep, shown ? 4.05 : 2.34, 2 * kStep + 1e-9);
        score1 = Gs().player1Score;
        score2 = Gs().player2Score;
        ++totals.hands;
        if (Gs().florState != FlorState::NADA) ++totals.florHands;
        Advance(0.3);
        EXPECT_TRUE(Click("Boton_Nueva_Mano"));
        EXPECT_TRUE(WatchUntil([&] { return Rt().sceneLoadCount() != loads; }, 2.0));
      }
      if (frames_ > 200000) break;
    }
    return totals;
  }
};

struct MatchCase {
  uint64_t seed;
  bool flor;
  int pointsIndx;
  int opponentLevel = -1;  // none stored: the bot
};

class WholeMatches : public WholeMatch, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(WholeMatches, PlayToTheEndWithEveryDelayOnTime) {
  const MatchCase param = GetParam();
  storedLevel = param.opponentLevel;
  // The same moves on any machine and build: no time cap on the search.
  struct NoSearchCap {
    double saved = std::exchange(BotSeat::searchSeconds, 0.0);
    ~NoSearchCap() { BotSeat::searchSeconds = saved; }
  } noSearchCap;
  Open(param.seed, param.flor, param.pointsIndx);
  const Totals totals = PlayMatch();
  ASSERT_FALSE(HasFatalFailure());
  GameData& gs = Gs();
  ASSERT_FALSE(gs.matchOnCourse) << "el partido no terminó en " << totals.hands << " manos";
  const int target = param.pointsIndx == 0 ? 15 : 30;
  EXPECT_EQ(gs.maxScore, target);
  EXPECT_TRUE((gs.player1Score >= target) != (gs.player2Score >= target)) << "un solo ganador";
  EXPECT_GT(totals.botActions, totals.hands);
  EXPECT_GT(totals.drags, 0);
  EXPECT_GT(totals.doubleTaps, 0);
  // The bot always sings its flor; a searching level may prefer an envido (a flor holding 33
  // is better sung as a falta envido).
  if (param.flor && param.opponentLevel <= 0) {
    EXPECT_GT(totals.florHands, 0);
  }
  std::printf("semilla %llu: %d manos, %d acciones del bot, %d con flor, %d envidos mostrados\n",
              static_cast<unsigned long long>(param.seed), totals.hands, totals.botActions,
              totals.florHands, totals.envidosShown);

  // The end of the match: result pictures and score 1.71 s (5.59 s with cards shown) after
  // the staging starts, with the right sound, then the button.
  const bool localWon = gs.player1Score >= target;
  // The staging began in the step that ended the match.
  ASSERT_TRUE(Table()->isShowingEndMatchObjects);
  const bool late = gs.florWinner != Player::NO_ONE ||
                    (!totals.endHandStagedBeforeMatchEnd && gs.envidoWinner != Player::NO_ONE &&
                     EnvidoWasAccepted(gs));
  runtime::GameObject* banner = Rt().Find(localWon ? "Canvas/UI/EndMatchObjects/Cartel_Ganaste"
                                                   : "Canvas/UI/EndMatchObjects/Cartel_Perdiste");
  ASSERT_NE(banner, nullptr);
  // Counted from the frame that ended the match, which may have been inside a local move.
  ASSERT_GE(matchOverAt_, 0);
  WatchUntil([&] { return banner->activeSelf(); }, 8.0);
  const double shownAfter = (frames_ - matchOverAt_) * kStep;
  EXPECT_NEAR(shownAfter, late ? 5.59 : 1.71, kStep + 1e-9) << (late ? "tarde" : "pronto");
  const auto& sounds = Rt().playedSounds();
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.back(), localWon ? "win_game" : "lose_game");
  EXPECT_TRUE(RunUntil([&] { return Table()->animEndMatchButton->GetBool("ButtonIsIn"); }, 1.0));
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeMatches,
                         ::testing::Values(MatchCase{11, false, 0}, MatchCase{29, false, 0},
                                           MatchCase{113, true, 0}, MatchCase{122, true, 0},
                                           MatchCase{103, true, 0}, MatchCase{5, false, 1},
                                           // The searching levels keep the bot's delays.
                                           MatchCase{42, false, 0, 2}, MatchCase{144, true, 0, 1},
                                           MatchCase{247, true, 1, 2},
                                           // Matches that end while the local player is
                                           // still answering or dropping a card.
                                           MatchCase{46, false, 0, 2}, MatchCase{49, false, 0, 2},
                                           MatchCase{143, true, 0, 1}, MatchCase{243, true, 1, 2}));

}  // namespace
}  // namespace truco::offline_testing
