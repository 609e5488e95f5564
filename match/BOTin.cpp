// The computer opponent's decisions.
//
// Sections: the truco rules of each round; helpers; DoYourThing; flor; envido; truco; playing a
// card.
// Notation of the comments: h = the bot's hand sorted by ascending rank (h0 the weakest),
// B = the bot's played cards, P = seat 1's played cards (index 0 = round 1), r = the draw.
#include "match/BOTin.h"

#include <optional>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Rules.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::ToInt;
using Constants::Truco::TrucoState;
namespace logging = truco::log;

const truco::BotTable& truco::NoBotTable() {
  static const BotTable none{};
  return none;
}

namespace {

constexpr Player kBot = Player::PLAYER_2;
constexpr int kMacho = ToInt(Constants::Truco::Card::Rank::MACHO);    // the 1 of espada
constexpr int kHembra = ToInt(Constants::Truco::Card::Rank::HEMBRA);  // the 1 of basto

// The rank of a card as a number; an empty slot ranks 0, below every card.
int RankOf(const Card* card) {
  return card != nullptr ? ToInt(card->rank) : 0;
}

void PlaySound(const truco::BotTable& table, std::string_view clip) {
  if (table.playSound) table.playSound(clip);
}

// What every truco rule of a round looks at.
struct TrucoView {
  const CardList& h;
  const CardList& B;
  const CardList& P;
  int r;
  bool botIsMano;
};

// --- Truco, round 1 -----------------------------------------------------------------------------
bool TrucoRoundOne(const TrucoView& v) {
  const size_t nh = v.h.size();
  const size_t nb = v.B.size();
  if (nh == 3 && v.r <= 89 && RankOf(v.h[2]) < 5) return false;
  if (nb == 1 && v.r <= 89 && RankOf(v.h[1]) < 5) return false;
  if (nh == 3 && v.r <= 89 && RankOf(v.h[1]) > 7) return true;
  if (nb == 1 && v.r <= 89 && RankOf(v.h[1]) > 7) return true;
  return v.r > 74;
}

// --- Truco, round 2 -----------------------------------------------------------------------------
bool TrucoRoundTwo(const TrucoView& v) {
  const size_t nh = v.h.size();
  const size_t nb = v.B.size();
  const int r = v.r;
  // Step 1. The bot still holds its second card: its better remaining card decides.
  if (nh >= 2) {
    if (r <= 84 && RankOf(v.h[1]) < 7) return false;
    if (r <= 79 && RankOf(v.h[1]) > 7) return true;
  }
  // Step 2. Its second card is on the table.
  if (nb == 2) {
    if (r <= 84 && RankOf(v.B[1]) < 7) return false;
    if (r <= 79 && RankOf(v.B[1]) > 7) return true;
  }
  const int p0 = RankOf(v.P[0]);
  const int b0 = RankOf(v.B[0]);
  const bool humanPlayedSecond = v.P.size() >= 2;
  const int p1 = RankOf(v.P[1]);

  // Step 3. Round 1 tied.
  if (p0 == b0) {
    if (v.botIsMano) {
      if (nh >= 2 && RankOf(v.h[1]) >= 10) return true;
      if (nh < 2 && RankOf(v.B[1]) > 9) return true;
    } else {
      if (humanPlayedSecond) {
        for (const Card* card : v.h) {
          if (RankOf(card) > p1) return true;
        }
        if (p1 <= 9) return true;
      }
      return r < 15;
    }
    if (humanPlayedSecond && p1 == kMacho) return false;
    return r < 15;
  }

  // Step 4. The bot won round 1.
  if (b0 > p0) {
    if (nh >= 2 && RankOf(v.h[1]) >= 9) return true;
    if (nh < 2 && RankOf(v.B[1]) > 8) return true;
    if (r <= 69 && RankOf(v.h[0]) > 7) return true;
    return r < 10;
  }

  // Step 5. Seat 1 won round 1.
  if (humanPlayedSecond && p1 == kMacho) return false;
  if (nh >= 2 && RankOf(v.h[1]) >= 10) return true;
  if (nh < 2 && RankOf(v.B[1]) > 9) return true;
  if (humanPlayedSecond) {
    if (r <= 79 && RankOf(v.h[0]) > p1) return true;
    if (p1 <= 5 && (p0 > 9 ? r < 15 : r <= 59)) return true;
    if (p1 > p0) return false;
  }
  return r < 10;
}

// --- Truco, round 3 -----------------------------------------------------------------------------

// Seat 1's third card is on the table: against the 1 of espada the bot never goes on; against
// the 1 of basto only with the 1 of espada as its last card. nullopt: no verdict.
std::optional<bool> AgainstThirdCard(const TrucoView& v) {
  if (v.P.size() != 3) return std::nullopt;
  const int p2 = RankOf(v.P[2]);
  if (p2 == kMacho) return false;
  if (p2 == kHembra && v.h.size() == 1 && v.r <= 94 && RankOf(v.h[0]) == kMacho) return true;
  return std::nullopt;
}

bool TrucoRoundThree(const TrucoView& v) {
  const size_t nh = v.h.size();
  const size_t nb = v.B.size();
  const int r = v.r;
  // Steps 1 and 2. The bot's last card decides when it is clearly weak or clearly strong.
  if (nh >= 1 && r <= 94) {
    if (RankOf(v.h[0]) < 8) return false;
    if (RankOf(v.h[0]) > 10) return true;
  }
  if (nb == 3 && r <= 94) {
    if (RankOf(v.B[2]) < 8) return false;
    if (RankOf(v.B[2]) > 10) return true;
  }
  const int p0 = RankOf(v.P[0]);
  const int b0 = RankOf(v.B[0]);
  const int p1 = RankOf(v.P[1]);
  const int b1 = RankOf(v.B[1]);

  // Step 3. Round 2 tied; then on to step 4.
  if (p1 == b1) {
    if (v.botIsMano) {
      if (nh >= 1 && RankOf(v.h[0]) > 8) return true;
      if (nb == 3) {
        if (r < 30 || RankOf(v.B[2]) > 8) return true;
      } else if (r < 30) {
        return true;
      }
    } else if (v.P.size() == 3) {
      if (auto verdict = AgainstThirdCard(v)) return *verdict;
      const int p2 = RankOf(v.P[2]);
      if (nh >= 1 && RankOf(v.h[0]) > p2) return true;
      if (r <= 74 && p2 < 10) return true;
    }
  }

  // Step 4. The bot won round 1.
  if (b0 > p0) {
    if (auto verdict = AgainstThirdCard(v)) return *verdict;
    if (nh >= 1 && r <= 89 && RankOf(v.h[0]) > 8) return true;
    if (nb == 3 && r <= 89 && RankOf(v.B[2]) < 10) return true;
    if (!v.botIsMano && p1 >= p0) return r <= 79;
    return r <= 34;
  }

  // Step 5. Seat 1 won round 1, or both earlier rounds tied.
  if (nh >= 1 && r <= 84 && RankOf(v.h[0]) > 9) return true;
  if (nb == 3 && r <= 84 && RankOf(v.B[2]) > 9) return true;
  if (r <= 29 && nh == 1) return true;
  if (r <= 39 && p1 >= p0) return false;
  if (p0 >= b1) return r <= 64;
  return r < 20;
}

// Ascending rank, in place; cards of equal rank keep their order (BOTin::SortHand). Inline: the
// bot sorts its hand before every decision about it.
inline void SortByRank(CardList& cards) {
  // A bubble sort of at most three cards: adjacent swaps on a strict order keep it stable.
  auto order = [&cards](size_t a, size_t b) {
    if (RankOf(cards[b]) < RankOf(cards[a])) cards.swap_slots(a, b);
  };
  if (cards.size() < 2) return;
  order(0, 1);
  if (cards.size() < 3) return;
  order(1, 2);
  order(0, 1);
}

// The weakest card of the sorted hand that beats `rank`, or nullptr.
const Card* WeakestAbove(const CardList& hand, int rank) {
  for (const Card* card : hand) {
    if (RankOf(card) > rank) return card;
  }
  return nullptr;
}

}  // namespace

// --- Helpers
// --------------------------------------------------------------------------------------

std::string BOTin::MyNameIs() {
  return "Tabirel";
}

int32_t BOTin::MyAvatarIs(int32_t avatarPictureCount) {
  return avatarPictureCount - 1;
}

void BOTin::SortHand(CardList& cards) {
  SortByRank(cards);
}

int BOTin::Roll() {
  return truco::SharedRandom().Range(0, 100);
}

int32_t BOTin::EnvidoPointsOf(const GameData& gs) {
  return Rules::EnvidoPoints(Rules::SeatEnvidoCards(gs, kBot).span());
}

int32_t BOTin::FlorPointsOf(const GameData& gs) {
  return Rules::FlorPoints(Rules::SeatFlorCards(gs, kBot).span());
}

// --- DoYourThing
// ----------------------------------------------------------------------------------

void BOTin::DoYourThing(GameData& gs, const truco::BotTable& table) {
  // Step 1. The envido and flor window: round 1, the bot's turn, the truco not beyond a first
  // call, nothing decided yet, and the last envido or flor call not its own.
  const bool botToAct = gs.playerPlay == kBot || gs.playerMustAnswer == kBot;
  if (gs.round == 1 && botToAct && gs.trucoState <= TrucoState::TRUCO_RECHAZADO &&
      gs.envidoWinner == Player::NO_ONE && gs.florWinner == Player::NO_ONE &&
      gs.whoCalledLastEnvido != kBot && gs.whoCalledLastFlor != kBot) {
    if (gs.florIsActive && gs.player2Flor) {
      if (gs.player2PlayedCards.empty()) {
        const FlorState before = gs.florState;
        FlorDecition(gs, table);
        if (gs.florState != before) return;
      }
    } else {
      // A mano that has led its first card does not open the envido (it may still answer).
      const bool manoAfterFirstCard = gs.envidoState == EnvidoState::NADA &&
                                      gs.playerFirst == kBot && !gs.player2PlayedCards.empty();
      if (!manoAfterFirstCard) {
        const EnvidoState before = gs.envidoState;
        EnvidoDecition(gs, table);
        if (gs.envidoState != before) return;
      }
    }
  }

  // Step 2. Answer to a truco-ladder call. The bot never raises as an answer.
  if (gs.playerMustAnswer == kBot && gs.whoCalledLastTruco != kBot) {
    if (!Constants::Truco::IsTrucoWaiting(gs.trucoState)) {
      logging::Line("BOTin: no hay un canto de truco que responder");
      return;
    }
    logging::Line("BOTin: (truco) respuesta...");
    PlaySound(table, kClipEnemyCall);
    Rules::TrucoCallAnswer(gs, kBot, TrucoDecition(gs));
    return;
  }

  // Step 3.
  if (gs.playerPlay != kBot) return;

  // Step 4. A truco-ladder call of its own.
  if (gs.whoCalledLastTruco != kBot && TrucoDecition(gs) &&
      gs.trucoState != TrucoState::VALECUATRO_QUERIDO) {
    logging::Line("BOTin: (truco) canto...");
    PlaySound(table, kClipEnemyCall);
    Rules::CallingTruco(gs, kBot);
    return;
  }

  // Step 5.
  if (!gs.player2Cards.empty()) PlayYourCard(gs, table);
}

// --- Flor
// -----------------------------------------------------------------------------------------

FlorState BOTin::FlorDecition(GameData& gs, const truco::BotTable& table) {
  const FlorState state = FlorDecitionTree(gs);
  if (state == FlorState::NADA) {
    logging::Line("BOTin: (flor) No te canto nada...");
    return state;
  }
  Rules::CallFlor(gs, kBot, state);
  if (state != FlorState::FLOR_QUERIDO) PlaySound(table, kClipEnemyCall);
  // Seat 1 holds flor too: nobody acts until the flow step has shown the call.
  if (gs.player1Flor) {
    gs.playerPlay = Player::NO_ONE;
    gs.playerMustAnswer = Player::NO_ONE;
  }
  return state;
}

FlorState BOTin::FlorDecitionTree(GameData& gs) {
  const int32_t f = FlorPointsOf(gs);
  gs.player2FlorPoints = f;
  const int r = Roll();
  auto contraflor = [](FlorState state) {
    logging::Line("BOTin: contra flor?");
    return state;
  };
  switch (gs.florState) {
    case FlorState::NADA:
      logging::Line("BOTin: Flor!");
      return FlorState::FLOR_CANTADO;
    case FlorState::FLOR_CANTADO:
      if (f > 25) {
        if (r < 95) return FlorState::FLOR_FLOR_CANTADO;
        if (r > 97 || f <= 30) return FlorState::FLOR_QUERIDO;
        return contraflor(FlorState::FLOR_CONTRAFLOR_CANTADO);
      }
      if (r >= 7) return FlorState::FLOR_QUERIDO;
      return contraflor(FlorState::FLOR_CONTRAFLOR_CANTADO);
    case FlorState::FLOR_FLOR_CANTADO:
      if (f > 25) {
        if (r < 95 || r > 97 || f <= 30) return FlorState::FLOR_FLOR_QUERIDO;
        return contraflor(FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
      }
      if (r >= 7) return FlorState::FLOR_FLOR_QUERIDO;
      return contraflor(FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO);
    case FlorState::FLOR_CONTRAFLOR_CANTADO:
    case FlorState::FLOR_FLOR_CONTRAFLOR_CANTADO: {
      const bool single = gs.florState == FlorState::FLOR_CONTRAFLOR_CANTADO;
      if (r < 7 || (r <= 97 && f > 30)) {
        logging::Line("BOTin: Quiero contra flor");
        return single ? FlorState::FLOR_CONTRAFLOR_QUERIDO
                      : FlorState::FLOR_FLOR_CONTRAFLOR_QUERIDO;
      }
      return single ? FlorState::FLOR_CONTRAFLOR_RECHAZADO
                    : FlorState::FLOR_FLOR_CONTRAFLOR_RECHAZADO;
    }
    default:
      logging::Line("FlorDecition: nunca debería haber llegado aquí");
      return FlorState::NADA;
  }
}

// --- Envido
// ---------------------------------------------------------------------------------------

EnvidoState BOTin::EnvidoDecition(GameData& gs, const truco::BotTable& table) {
  const EnvidoState state = EnvidoDecitionTree(gs);
  if (state == EnvidoState::NADA) {
    logging::Line("BOTin: (envido) No te canto nada...");
    return state;
  }
  Rules::CallEnvido(gs, kBot, state);
  PlaySound(table, kClipEnemyCall);
  return state;
}

namespace {

EnvidoState Says(const char* line, EnvidoState state) {
  logging::Line(line);
  return state;
}

EnvidoState Falta() {
  return Says("BOTin: Falta envido?", EnvidoState::FALTA_ENVIDO_CANTADO);
}

// The answer to a falta envido that follows other calls: accept with 29 or more (r <= 84), or
// with 28 on a low draw (r < 5).
EnvidoState AnswerFalta(int e, int r, EnvidoState refused, const char* refusedLine,
                        EnvidoState accepted, const char* acceptedLine) {
  const bool refuse = (e <= 27 && r < 80) || (r >= 5 && (e < 29 || r > 84));
  return refuse ? Says(refusedLine, refused) : Says(acceptedLine, accepted);
}

}  // namespace

EnvidoState BOTin::EnvidoDecitionTree(const GameData& gs) {
  const int e = EnvidoPointsOf(gs);
  return EnvidoDecitionFor(gs, e, Roll());
}

EnvidoState BOTin::EnvidoDecitionFor(const GameData& gs, int32_t envidoPoints, int r) {
  const int e = envidoPoints;
  switch (gs.envidoState) {
    case EnvidoState::NADA:
      if (e >= 23 && e <= 27 && r <= 94) return Says("BOTin: Envido?", EnvidoState::ENVIDO_CANTADO);
      if (e >= 28 && e <= 30 && r < 90) {
        return Says("BOTin: Real Envido?", EnvidoState::REAL_ENVIDO_CANTADO);
      }
      if ((e > 30 && r <= 84) || r < 2) {
        return Says("BOTin: Falta Envido?", EnvidoState::FALTA_ENVIDO_CANTADO);
      }
      if (r >= 20) return Says("BOTin: Nada", EnvidoState::NADA);
      return Says("BOTin: Envido?", EnvidoState::ENVIDO_CANTADO);

    case EnvidoState::ENVIDO_CANTADO:
      if (e <= 17 && r <= 94)
        return Says("BOTin: No quiero (envido)", EnvidoState::ENVIDO_RECHAZADO);
      if (r < 7) return Falta();
      if (e >= 23 && e <= 26 && r <= 94) {
        return Says("BOTin: Quiero (envido)", EnvidoState::ENVIDO_QUERIDO);
      }
      if (e >= 28 && e <= 30 && r < 90) {
        return Says("BOTin: Envido Envido?", EnvidoState::ENVIDO_ENVIDO_CANTADO);
      }
      if (e > 30 && r < 80) return Says("BOTin: Real envido?", EnvidoState::REAL_ENVIDO_CANTADO);
      if (r < 25) return Says("BOTin: Envido?", EnvidoState::ENVIDO_CANTADO);
      return Says("BOTin: No quiero (envido)", EnvidoState::ENVIDO_RECHAZADO);

    case EnvidoState::REAL_ENVIDO_CANTADO:
      if (e <= 23 && r < 90) {
        return Says("BOTin: No quiero (real envido)", EnvidoState::REAL_ENVIDO_RECHAZADO);
      }
      if (r < 10 || (e >= 27 && e <= 30 && r <= 84)) {
        return Says("BOTin: Quiero (real envido)", EnvidoState::REAL_ENVIDO_QUERIDO);
      }
      if (e > 30 && r <= 74) return Falta();
      return Says("BOTin: No quiero (real envido)", EnvidoState::REAL_ENVIDO_RECHAZADO);

    case EnvidoState::ENVIDO_ENVIDO_CANTADO: {
      const char* no = "BOTin: No quiero (envido - envido)";
      const char* yes = "BOTin: Quiero (envido - envido)";
      if (e <= 23 && r <= 84) return Says(no, EnvidoState::ENVIDO_ENVIDO_RECHAZADO);
      if (e >= 24 && e <= 29 && r <= 84) return Says(yes, EnvidoState::ENVIDO_ENVIDO_QUERIDO);
      if ((e == 30 || e == 31) && r < 40) {
        return Says("BOTin: Real envido?", EnvidoState::REAL_ENVIDO_CANTADO);
      }
      if ((e > 30 && r <= 84) || r < 2) return Falta();
      if (r > 6) return Says(no, EnvidoState::ENVIDO_ENVIDO_RECHAZADO);
      return Says(yes, EnvidoState::ENVIDO_ENVIDO_QUERIDO);
    }

    case EnvidoState::ENVIDO_REAL_ENVIDO_CANTADO: {
      const char* no = "BOTin: No quiero (envido - real envido)";
      const char* yes = "BOTin: Quiero (envido - real envido)";
      if (e <= 25 && r <= 84) return Says(no, EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO);
      if (e >= 26 && e <= 29 && r < 80) return Says(yes, EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO);
      if ((e >= 30 && r <= 74) || r < 2) return Falta();
      if (r > 9) return Says(no, EnvidoState::ENVIDO_REAL_ENVIDO_RECHAZADO);
      return Says(yes, EnvidoState::ENVIDO_REAL_ENVIDO_QUERIDO);
    }

    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_CANTADO: {
      const char* no = "BOTin: No quiero (envido - envido - real envido)";
      const char* yes = "BOTin: Quiero (envido - envido - real envido)";
      if (e <= 26 && r <= 84) return Says(no, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO);
      if (e >= 27 && e <= 30 && r < 80) {
        return Says(yes, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO);
      }
      if ((e > 30 && r < 70) || r < 2) return Falta();
      if (r > 9) return Says(no, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_RECHAZADO);
      return Says(yes, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_QUERIDO);
    }

    case EnvidoState::ENVIDO_FALTA_ENVIDO_CANTADO:
      return AnswerFalta(e, r, EnvidoState::ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         "BOTin: No quiero (envido - falta envido)",
                         EnvidoState::ENVIDO_FALTA_ENVIDO_QUERIDO,
                         "BOTin: Quiero (envido - falta envido)");
    case EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_CANTADO:
      return AnswerFalta(e, r, EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         "BOTin: No quiero (envido - envido - falta envido)",
                         EnvidoState::ENVIDO_ENVIDO_FALTA_ENVIDO_QUERIDO,
                         "BOTin: Quiero (envido - envido - falta envido)");
    case EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return AnswerFalta(e, r, EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         "BOTin: No quiero (envido - real envido - falta envido)",
                         EnvidoState::ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
                         "BOTin: Quiero (envido - real envido - falta envido)");
    case EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return AnswerFalta(e, r, EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         "BOTin: No quiero (envido - envido - real envido - falta envido)",
                         EnvidoState::ENVIDO_ENVIDO_REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
                         "BOTin: Quiero (envido - envido - real envido - falta envido)");
    case EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_CANTADO:
      return AnswerFalta(e, r, EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_RECHAZADO,
                         "BOTin: No quiero (real envido - falta envido)",
                         EnvidoState::REAL_ENVIDO_FALTA_ENVIDO_QUERIDO,
                         "BOTin: Quiero (real envido - falta envido)");
    case EnvidoState::FALTA_ENVIDO_CANTADO: {
      const bool refuse = (e <= 27 && r < 90) || (r >= 5 && (e < 29 || r > 84));
      return refuse ? Says("BOTin: No quiero (falta envido)", EnvidoState::FALTA_ENVIDO_RECHAZADO)
                    : Says("BOTin: Quiero (falta envido)", EnvidoState::FALTA_ENVIDO_QUERIDO);
    }
    default:
      logging::Line("EnvidoDecition: nunca debería haber llegado aquí");
      return EnvidoState::NADA;
  }
}

// --- Truco
// ----------------------------------------------------------------------------------------

bool BOTin::TrucoDecition(GameData& gs) {
  return TrucoDecitionFor(gs, Roll());
}

bool BOTin::TrucoDecitionFor(GameData& gs, int r) {
  SortByRank(gs.player2Cards);
  const TrucoView view{gs.player2Cards, gs.player2PlayedCards, gs.player1PlayedCards, r,
                       gs.playerFirst == kBot};
  switch (gs.round) {
    case 1:
      return TrucoRoundOne(view);
    case 2:
      return TrucoRoundTwo(view);
    case 3:
      return TrucoRoundThree(view);
    default:
      return false;
  }
}

// --- Playing a card
// -------------------------------------------------------------------------------

void BOTin::PlayYourCard(GameData& gs, const truco::BotTable& table) {
  if (IllPlayMyCard(gs)) {
    const Card* card = SelectCardToPlay(gs);
    const int position = card != nullptr ? gs.player2Cards.index_of(card) : -1;
    bool alreadyPlayed = false;
    for (const Card* played : gs.player2PlayedCards) {
      alreadyPlayed = alreadyPlayed || (card != nullptr && card->Equals(played));
    }
    if (position >= 0 && !alreadyPlayed && !gs.player2PlayedCards.full()) {
      logging::Line("BOTin: juego una carta! ", card->name);
      gs.player2Cards.erase_at(static_cast<size_t>(position));
      gs.player2PlayedCards.push_back(card);
      PlaySound(table, kClipPlayCard);
      if (table.cardPlayed) table.cardPlayed(*card);
      return;
    }
  }
  // The bot gives up the hand: the next evaluation ends it and pays seat 1.
  PlaySound(table, kClipNoQuiero);
  gs.handWinner = Player::PLAYER_1;
}

bool BOTin::IllPlayMyCard(GameData& gs) {
  CardList& h = gs.player2Cards;
  SortByRank(h);
  const CardList& B = gs.player2PlayedCards;
  const CardList& P = gs.player1PlayedCards;
  const int p0 = RankOf(P[0]);
  const int b0 = RankOf(B[0]);
  if (gs.round == 2) {
    // Seat 1 led round 2 with a card the bot cannot beat, and round 2 decides the hand.
    if (P.size() == 2 && h.size() == 2) {
      const bool beaten = RankOf(P[1]) > RankOf(h[1]);
      if (p0 == b0 && beaten) return false;
      if (p0 > b0 && beaten) return false;
    }
    return true;
  }
  if (gs.round == 3) {
    const int p1 = RankOf(P[1]);
    const int b1 = RankOf(B[1]);
    const bool thirdBeatsLast = P.size() == 3 && RankOf(P[2]) > RankOf(h[0]);
    if (p1 == b1 && thirdBeatsLast && B.size() <= 2) return false;
    if (thirdBeatsLast && !h.empty()) {
      if (p0 > b0) return false;
      if (p1 > b1) return false;
    }
    return true;
  }
  return true;
}

const Card* BOTin::SelectCardToPlay(GameData& gs) {
  CardList& h = gs.player2Cards;
  SortByRank(h);
  if (h.empty()) return nullptr;
  const CardList& B = gs.player2PlayedCards;
  const CardList& P = gs.player1PlayedCards;
  switch (gs.round) {
    case 1:
      // Seat 1 led: the cheapest card that wins the round, else the weakest.
      if (!P.empty()) {
        const Card* winner = WeakestAbove(h, RankOf(P[0]));
        return winner != nullptr ? winner : h[0];
      }
      // The bot leads: its weakest card, or its middle one when that is a 3 or better.
      return RankOf(h[1]) < 10 ? h[0] : h[1];
    case 2: {
      const int p0 = RankOf(P[0]);
      const int b0 = RankOf(B[0]);
      if (p0 == b0) return h[h.size() - 1];
      if (b0 > p0) return h[0];
      const Card* winner = P.size() >= 2 ? WeakestAbove(h, RankOf(P[1])) : nullptr;
      return winner != nullptr ? winner : h[0];
    }
    default:
      return h[0];
  }
}
