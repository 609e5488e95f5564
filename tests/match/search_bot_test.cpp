// The information set and the search opponent: what a seat may know, that the search decides
// from that alone, that the hidden hands it samples agree with what was shown, and that its
// choices in clear-cut spots are the sound ones.
#include <functional>
#include <optional>

#include "cli/truco_sim/SelfPlay.h"
#include "engine/HandFlow.h"
#include "engine/InformationSet.h"
#include "engine/LegalActions.h"
#include "match/LevelOpponent.h"
#include "match/SearchBot.h"
#include "match/SimplePlayer.h"
#include "tests/match/match_support.h"

namespace truco::match_test {
namespace {

// Applies moves as the table does, each followed by the headless flow step.
struct Table {
  GameData gs;
  DirectFlowStep flow;
  explicit Table(GameData start) : gs(std::move(start)) {
    UpdateGameStateNow(gs);
    flow.Reset(gs);
  }
  void Do(Player seat, const Action& action) {
    ASSERT_TRUE(LegalActions(gs, seat).contains(action)) << ActionName(action);
    ApplyAction(gs, seat, action);
    flow(gs);
  }
};

// The other seat's hand replaced by other unseen cards that show the same (its sung points and
// flor), with the hidden fields the table keeps for it recomputed; nullopt if there is none.
std::optional<GameData> WithOtherHiddenHand(const GameData& gs, Player seat, FastRandom& random) {
  const InformationSet info = InformationSetOf(gs, seat);
  const Player other = Constants::Truco::Opponent(seat);
  const std::vector<const Card*> unseen = UnseenCards(info, *gs.trucoDeck());
  for (int attempt = 0; attempt < 2000; ++attempt) {
    CardList hand;
    while (hand.size() < gs.CardsOf(other).size()) {
      const Card* card =
          unseen[static_cast<size_t>(random.Range(0, static_cast<int>(unseen.size())))];
      if (hand.index_of(card) < 0) hand.push_back(card);
    }
    if (hand == gs.CardsOf(other) || !ConsistentHiddenHand(info, hand)) continue;
    GameData changed = gs;
    changed.CardsOf(other) = hand;
    CardList dealt = hand;
    for (const Card* card : gs.PlayedCardsOf(other)) dealt.push_back(card);
    if (!info.opponentFlor && gs.florIsActive) {
      (other == P1 ? changed.player1Flor : changed.player2Flor) = Rules::Flor(dealt.span());
    }
    if (!info.opponentEnvidoPoints) {
      (other == P1 ? changed.player1EnvidoPoints : changed.player2EnvidoPoints) =
          Rules::EnvidoPoints(dealt.span()) + 1;  // any stale value the seat cannot read
    }
    return changed;
  }
  return std::nullopt;
}

// States where a seat is to act, from seeded matches of the bot against random play.
std::vector<std::pair<GameData, Player>> StatesToActIn(bool flor, int count) {
  struct Collector final : selfplay::Observer {
    std::vector<std::pair<GameData, Player>> states;
    int skip = 0;
    void Moved(const GameData& before, const GameData&, Player actor, const Action*) override {
      if (++skip % 3 == 0) states.emplace_back(before, actor);
    }
  } collector;
  selfplay::Settings settings;
  settings.flor = flor;
  selfplay::SelfPlayer player(settings);
  for (uint64_t index = 0; static_cast<int>(collector.states.size()) < count; ++index) {
    player.PlayMatch(31, index, &collector);
  }
  collector.states.resize(static_cast<size_t>(count));
  return collector.states;
}

TEST(InformationSet, StatesThatDifferOnlyInWhatTheSeatCannotSeeGiveEqualSets) {
  FastRandom random(5);
  int changedStates = 0;
  for (const bool flor : {false, true}) {
    for (const auto& [gs, actor] : StatesToActIn(flor, 150)) {
      for (const Player seat : {P1, P2}) {
        const std::optional<GameData> other = WithOtherHiddenHand(gs, seat, random);
        if (!other) continue;
        ++changedStates;
        ASSERT_FALSE(other->SameValues(gs));
        EXPECT_EQ(InformationSetOf(*other, seat), InformationSetOf(gs, seat));
        // The other seat sees the change in its own hand.
        EXPECT_NE(InformationSetOf(*other, Constants::Truco::Opponent(seat)),
                  InformationSetOf(gs, Constants::Truco::Opponent(seat)));
      }
    }
  }
  EXPECT_GT(changedStates, 400);
}

TEST(InformationSet, EverythingTheSeatSeesIsInIt) {
  const GameData base = Hand({"4_copa", "7_oro", "1_espada"}, {"5_oro", "6_oro", "12_basto"}, P1);
  const struct {
    const char* name;
    std::function<void(GameData&)> change;
  } cases[] = {
      {"own card",
       [](GameData& gs) {
         gs.player1Cards = Cards({"4_copa", "7_oro", "3_basto"});
       }},
      {"a card on the table", [](GameData& gs) { Play(gs, P2, "6_oro"); }},
      {"scores", [](GameData& gs) { gs.player2Score = 4; }},
      {"target", [](GameData& gs) { gs.maxScore = 15; }},
      {"flor setting", [](GameData& gs) { gs.florIsActive = true; }},
      {"mano", [](GameData& gs) { gs.playerFirst = P2; }},
      {"truco",
       [](GameData& gs) {
         gs.trucoState = TrucoState::TRUCO_CANTADO;
         gs.whoCalledLastTruco = P2;
       }},
      {"envido",
       [](GameData& gs) {
         gs.envidoState = EnvidoState::ENVIDO_CANTADO;
         gs.whoCalledLastEnvido = P2;
       }},
      {"envido compared",
       [](GameData& gs) {
         Rules::CallEnvido(gs, P1, EnvidoState::ENVIDO_CANTADO);
         Rules::CallEnvido(gs, P2, EnvidoState::ENVIDO_QUERIDO);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameData changed = base;
    c.change(changed);
    EXPECT_NE(InformationSetOf(changed, P1), InformationSetOf(base, P1));
  }
}

TEST(InformationSet, SungPointsNarrowTheHiddenHands) {
  // Seat 2 sings 31 (6 and 5 of oro) in a compared envido; then only hands of 31 remain.
  Table table(Hand({"4_copa", "7_oro", "1_espada"}, {"5_oro", "6_oro", "12_basto"}, P1));
  table.Do(P1, Action::Envido(EnvidoState::ENVIDO_CANTADO));
  table.Do(P2, Action::Envido(EnvidoState::ENVIDO_QUERIDO));
  const InformationSet info = InformationSetOf(table.gs, P1);
  ASSERT_EQ(info.opponentEnvidoPoints, std::optional<int32_t>(31));
  EXPECT_TRUE(ConsistentHiddenHand(info, table.gs.player2Cards));
  const std::vector<const Card*> unseen = UnseenCards(info, *table.gs.trucoDeck());
  EXPECT_EQ(unseen.size(), 37u);
  int consistent = 0;
  for (size_t a = 0; a < unseen.size(); ++a) {
    for (size_t b = a + 1; b < unseen.size(); ++b) {
      for (size_t c = b + 1; c < unseen.size(); ++c) {
        const CardList hand{unseen[a], unseen[b], unseen[c]};
        if (!ConsistentHiddenHand(info, hand)) continue;
        ++consistent;
        EXPECT_EQ(Rules::EnvidoPoints(hand.span()), 31);
      }
    }
  }
  EXPECT_GT(consistent, 10);
  // Refused or unsung, the points stay hidden.
  Table refused(Hand({"4_copa", "7_oro", "1_espada"}, {"5_oro", "6_oro", "12_basto"}, P1));
  refused.Do(P1, Action::Envido(EnvidoState::ENVIDO_CANTADO));
  refused.Do(P2, Action::Envido(EnvidoState::ENVIDO_RECHAZADO));
  EXPECT_FALSE(InformationSetOf(refused.gs, P1).opponentEnvidoPoints);
}

TEST(SearchBot, TheMoveIsTheSameWhateverTheHiddenCards) {
  FastRandom random(8);
  const SearchBudget budget{40, 0.0};
  int compared = 0;
  for (const bool flor : {false, true}) {
    for (const auto& [gs, actor] : StatesToActIn(flor, 40)) {
      const std::optional<GameData> other = WithOtherHiddenHand(gs, actor, random);
      if (!other) continue;
      const auto move = SearchMove(gs, actor, budget, 77);
      ASSERT_TRUE(move.has_value());
      EXPECT_TRUE(LegalActions(gs, actor).contains(*move)) << ActionName(*move);
      EXPECT_EQ(SearchMove(*other, actor, budget, 77), move);
      ++compared;
    }
  }
  EXPECT_GT(compared, 60);
}

TEST(SearchBot, ClearCutSpots) {
  const SearchBudget budget{300, 0.0};
  // Round 3 decides the hand and seat 2 holds the 1 of espada: it never refuses the truco.
  {
    Table table(Hand({"4_copa", "3_oro", "5_basto"}, {"6_copa", "4_oro", "1_espada"}, P1));
    table.Do(P1, Action::Play(C("4_copa")));
    table.Do(P2, Action::Play(C("6_copa")));
    table.Do(P2, Action::Play(C("4_oro")));
    table.Do(P1, Action::Play(C("3_oro")));
    table.Do(P1, Action::Truco());
    ASSERT_EQ(table.gs.playerMustAnswer, P2);
    const auto move = SearchMove(table.gs, P2, budget, 1);
    ASSERT_TRUE(move);
    EXPECT_NE(*move, Action::AnswerTruco(false)) << ActionName(*move);
    EXPECT_NE(*move, Action::Mazo());
  }
  // 33 of envido as mano: nobody beats it, so the envido is never refused.
  {
    Table table(Hand({"4_copa", "12_oro", "5_basto"}, {"7_espada", "6_espada", "4_oro"}, P2));
    table.Do(P2, Action::Play(C("4_oro")));
    table.Do(P1, Action::Envido(EnvidoState::ENVIDO_CANTADO));
    const auto move = SearchMove(table.gs, P2, budget, 2);
    ASSERT_TRUE(move);
    EXPECT_NE(*move, Action::Envido(EnvidoState::ENVIDO_RECHAZADO)) << ActionName(*move);
  }
  // No envido at all against a falta envido sung by the mano: accepting loses the match.
  {
    Table table(Hand({"4_copa", "12_oro", "5_basto"}, {"10_copa", "11_oro", "12_basto"}, P1));
    table.Do(P1, Action::Envido(EnvidoState::FALTA_ENVIDO_CANTADO));
    const auto move = SearchMove(table.gs, P2, budget, 3);
    ASSERT_TRUE(move);
    EXPECT_NE(*move, Action::Envido(EnvidoState::FALTA_ENVIDO_QUERIDO)) << ActionName(*move);
  }
}

TEST(SearchBot, NormalSearchesOneDecisionInFourAndDificilEveryOne) {
  int normal = 0;
  for (uint64_t seed = 0; seed < 4000; ++seed) {
    EXPECT_TRUE(SearchesThisTime(BudgetOf(OpponentLevel::DIFICIL), seed));
    normal += SearchesThisTime(BudgetOf(OpponentLevel::NORMAL), seed) ? 1 : 0;
  }
  EXPECT_NEAR(normal / 4000.0, 0.25, 0.03);
  // The budget override changes the worlds, not the share.
  EXPECT_EQ(BudgetOf(OpponentLevel::NORMAL, 9).worlds, 9);
  EXPECT_EQ(BudgetOf(OpponentLevel::NORMAL, 9).searchShare, 0.25);
}

TEST(SearchBot, SearchingLevelsKeepEveryMatchWhole) {
  // Every match between the levels ends at its target with legal moves only.
  for (const bool flor : {false, true}) {
    selfplay::Settings settings;
    settings.flor = flor;
    settings.points = 15;
    settings.seat1 = selfplay::Policy::DIFICIL;
    settings.seat2 = selfplay::Policy::NORMAL;
    settings.iterations = 8;
    const selfplay::Summary summary = selfplay::Run(settings, 24, 3, 2);
    EXPECT_EQ(summary.errors, 0) << summary.firstError;
    EXPECT_EQ(summary.wins1 + summary.wins2, 24);
  }
}

TEST(SimplePlayer, AnswersAndPlaysOnItsThresholds) {
  const auto move = [](Table& table, Player seat) {
    return SimplePlayerMove(table.gs, seat, LegalActions(table.gs, seat));
  };
  // Envido: accepted from 26 (7 and 6 of espada: 33), refused below (4, 12, 5: 5 points).
  Table strong(Hand({"1_copa", "2_oro", "3_basto"}, {"7_espada", "6_espada", "4_oro"}, P1));
  strong.Do(P1, Action::Envido(EnvidoState::ENVIDO_CANTADO));
  EXPECT_EQ(move(strong, P2), Action::Envido(EnvidoState::ENVIDO_QUERIDO));
  Table weak(Hand({"1_copa", "2_oro", "3_basto"}, {"4_copa", "12_oro", "5_basto"}, P1));
  weak.Do(P1, Action::Envido(EnvidoState::ENVIDO_CANTADO));
  EXPECT_EQ(move(weak, P2), Action::Envido(EnvidoState::ENVIDO_RECHAZADO));
  // Truco: accepted holding a 2 or better; leading, it plays its strongest card; following,
  // the weakest card that wins the trick.
  Table truco(Hand({"4_copa", "12_oro", "5_basto"}, {"2_oro", "4_oro", "6_basto"}, P1));
  truco.Do(P1, Action::Truco());
  EXPECT_EQ(move(truco, P2), Action::AnswerTruco(true));
  Table lead(Hand({"4_copa", "12_oro", "5_basto"}, {"2_oro", "4_oro", "6_basto"}, P2));
  EXPECT_EQ(move(lead, P2), Action::Play(C("2_oro")));
  lead.Do(P2, Action::Play(C("4_oro")));
  EXPECT_EQ(move(lead, P1), Action::Play(C("5_basto")));
}

TEST(LevelOpponent, EasyIsTheBotAndTheSearchingLevelsUseItsSoundsAndCardHook) {
  const GameData start = Hand({"4_copa", "3_oro", "5_basto"}, {"6_copa", "4_oro", "1_espada"}, P2);
  std::vector<std::string> events;
  BotTable table;
  table.playSound = [&](std::string_view clip) { events.emplace_back(clip); };
  table.cardPlayed = [&](const Card& card) { events.push_back("card " + card.name); };

  // "Fácil" moves exactly as BOTin with the same draws.
  GameData easy = start;
  GameData bot = start;
  {
    FastRandom draws(4);
    ScopedSharedRandom shared(draws);
    LevelOpponentMove(easy, OpponentLevel::FACIL, {}, 1);
  }
  {
    FastRandom draws(4);
    ScopedSharedRandom shared(draws);
    BOTin::DoYourThing(bot);
  }
  EXPECT_TRUE(easy.SameValues(bot));

  // "Difícil" as mano with nothing sung: a card (with its sound and hook) or a call.
  GameData hard = start;
  LevelOpponentMove(hard, OpponentLevel::DIFICIL, table, 2);
  ASSERT_FALSE(events.empty());
  if (hard.player2PlayedCards.size() == 1) {
    EXPECT_EQ(events, (std::vector<std::string>{std::string(BOTin::kClipPlayCard),
                                                "card " + hard.player2PlayedCards[0]->name}));
  } else {
    EXPECT_EQ(events, std::vector<std::string>{std::string(BOTin::kClipEnemyCall)});
    EXPECT_FALSE(hard.SameValues(start));
  }
}

}  // namespace
}  // namespace truco::match_test
