// Pictures of the table at the moments a player sees most, rendered by the software renderer.
// They are written to TRUCO_SCREENSHOT_DIR when it is set (the docs' pictures), else to the
// test's temporary folder; each test checks that its picture was written and is not blank.
#include <cstdlib>

#include "offline_support.h"
#include "runtime/sdl/SdlBackend.h"

namespace truco::offline_testing {
namespace {

// Brings the table to a chosen moment and saves a picture of it. Each test opens its own deal,
// reaches the moment by clicks, drags, seat moves or direct changes of the match state, and lets
// the clock run so that panels and bubbles are in place before Shoot. Where Rules changes the
// state directly, GameFlowHandler has to be called afterwards for the table to act on it. ShotPath
// picks the folder, and an empty environment variable counts as unset.
std::filesystem::path ShotPath(const std::string& name) {
  const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR");
  std::filesystem::path base = folder != nullptr && *folder != '\0'
                                   ? std::filesystem::path(folder)
                                   : std::filesystem::path(::testing::TempDir());
  return base / (name + ".png");
}

class Screenshots : public OfflineTable {
 protected:
  void Shoot(const std::string& name) {
    const std::filesystem::path file = ShotPath(name);
    // Asserted first, because file_size throws when the file does not exist.
    ASSERT_TRUE(runtime::sdl::SaveScreenshot(Rt(), file));
    // The size stands in for looking at the picture: a blank one compresses to a small PNG, well
    // below 20000 bytes.
    EXPECT_GT(std::filesystem::file_size(file), 20000u) << file;
  }
};

TEST_F(Screenshots, FirstDeal) {
  Open(3);
  Head().Advance(1.0);
  Shoot("offline-first-deal");
}

TEST_F(Screenshots, TheBotSangTruco) {
  Open(3);
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  // Dropping the card at this point plays it, which hands the turn to PLAYER_2, as checked below.
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  ASSERT_EQ(Gs().playerPlay, Constants::Truco::Player::PLAYER_2);
  // The call is made for the seat directly, so the picture does not depend on what the bot would
  // have chosen.
  Table()->SeatMove(Constants::Truco::Player::PLAYER_2, Action::Truco());
  Head().Advance(1.0);
  // The bar's TRUCO opens the answer panel, where the raise is.
  ASSERT_TRUE(Head().Click("Boton_Truco"));
  Head().Advance(0.6);
  Shoot("offline-bot-truco");
}

TEST_F(Screenshots, EnvidoStillToAnswerAfterTheLocalTruco) {
  Open(3);
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  Table()->SeatMove(Constants::Truco::Player::PLAYER_2,
                    Action::Envido(Constants::Truco::EnvidoState::ENVIDO_CANTADO));
  Head().Advance(2.0);
  ASSERT_TRUE(Head().Click("Boton_Truco"));
  // A long wait on purpose: the envido question has to be on screen still, well after the local
  // truco was sung.
  Head().Advance(6.0);
  Shoot("offline-envido-pending");
}

TEST_F(Screenshots, LeaveQuestion) {
  Open(3);
  Head().Advance(1.0);
  ASSERT_TRUE(Head().Click("Boton_Menu"));
  // Quit_Button belongs to the menu that the first click opens, so the menu gets half a second
  // before it is pressed.
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Quit_Button"));
  Head().Advance(0.2);
  Shoot("offline-leave-question");
}

TEST_F(Screenshots, LocalTimeRunningOut) {
  Open(3);
  // The local side makes no move for 24 s of game time, 1200 frames, so its turn has nearly run
  // out in the picture.
  Head().Advance(24.0);
  Shoot("offline-time-running-out");
}

TEST_F(Screenshots, EnvidoWaitingForTheAnswerWithThePanelOpen) {
  Open(3);
  GameData& gs = Gs();
  Head().Advance(0.6);
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  // The call is written into the match state through Rules, and GameFlowHandler then makes the
  // table show it.
  Rules::CallEnvido(gs, Constants::Truco::Player::PLAYER_2,
                    Constants::Truco::EnvidoState::ENVIDO_CANTADO);
  Table()->GameFlowHandler();
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.6);
  EXPECT_TRUE(Table()->animPanelEnvido->GetBool("PanelIsIn"));
  // Opening the panel must not remove the question it is there to answer.
  EXPECT_EQ(GameMessagesHandler::Instance->CurrentLine(2), " ¿Envido?");
  Shoot("offline-envido-answer");
}

TEST_F(Screenshots, FlorHand) {
  uint64_t seed = 1;
  // Tries seeds 1 to 399 until the local side both holds a flor and has the turn, since only then
  // can it sing. Every pass opens a new table, so the state is read again after each Open.
  for (; seed < 400; ++seed) {
    Open(seed, /*flor=*/true);
    if (Gs().player1Flor && Gs().playerPlay == Constants::Truco::Player::PLAYER_1) break;
  }
  ASSERT_TRUE(Gs().player1Flor);
  Head().Advance(1.2);
  Shoot("offline-flor-hand");
  // Pressed only after the picture, which therefore shows the flor still unsung. The click then
  // proves that the button worked.
  ASSERT_TRUE(Head().Click("Boton_Flor"));
  EXPECT_NE(Gs().florState, Constants::Truco::FlorState::NADA);
}

TEST_F(Screenshots, EndOfHandWithTheWinnersCards) {
  Open(3);
  // A reference to the shared state, so the conditions below see each change as the frames run.
  GameData& gs = Gs();
  Head().Advance(0.6);
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Boton_Envido_Envido"));
  ASSERT_EQ(gs.envidoState, Constants::Truco::EnvidoState::ENVIDO_CANTADO);
  Rules::CallEnvido(gs, Constants::Truco::Player::PLAYER_2,
                    Constants::Truco::EnvidoState::ENVIDO_QUERIDO);
  Table()->GameFlowHandler();
  // Accepting the envido settles its winner at once, without waiting for the end of the hand.
  ASSERT_NE(gs.envidoWinner, Constants::Truco::Player::NO_ONE);
  // Going to the deck needs the local turn, so the test waits for it, at most 4 s or 200 frames.
  ASSERT_TRUE(RunUntil([&] { return gs.playerPlay == Constants::Truco::Player::PLAYER_1; }, 4.0));
  Head().Advance(0.3);
  ASSERT_TRUE(Head().Click("Boton_Mazo"));
  ASSERT_FALSE(gs.gameOnCourse);
  // The button for the next hand comes in only some time after the hand ends, so its animator flag
  // is polled and not assumed.
  ASSERT_TRUE(RunUntil([&] { return Table()->animNextHandButton->GetBool("ButtonIsIn"); }, 5.0));
  Head().Advance(0.8);
  Shoot("offline-end-of-hand");
}

TEST_F(Screenshots, WonMatch) {
  Open(3);
  GameData& gs = Gs();
  Head().Advance(0.6);
  // One point short of the 15 that the default target asks for, so even a hand worth a single
  // point wins the match.
  gs.player1Score = 14;
  gs.player2Score = 9;
  gs.handWinner = Constants::Truco::Player::PLAYER_1;
  gs.gameOnCourse = false;
  gs.playerPlay = Constants::Truco::Player::NO_ONE;
  // The points go to handWinner, so it is set before this call, and GameFlowHandler comes after it
  // to find the final score.
  Rules::AddTrucoPoints(gs);
  Table()->GameFlowHandler();
  ASSERT_TRUE(RunUntil([&] { return !gs.matchOnCourse; }, 1.0));
  ASSERT_TRUE(RunUntil([&] { return Table()->animEndMatchButton->GetBool("ButtonIsIn"); }, 7.0));
  Head().Advance(1.0);
  // The winning sound must be the last one played, with nothing following it by the time of the
  // picture.
  EXPECT_EQ(Rt().playedSounds().back(), "win_game");
  Shoot("offline-won-match");
}

TEST_F(Screenshots, MidHand) {
  Open(5);
  GameData& gs = Gs();
  Head().Advance(0.6);
  // Plays a single round. Raising the bound would play more, and the loop stops early if the hand
  // ends.
  for (int card = 0; card < 1 && gs.gameOnCourse; ++card) {
    ASSERT_TRUE(RunUntil([&] { return gs.playerPlay == Constants::Truco::Player::PLAYER_1; }, 12));
    // The name is taken from the cards at hand and not written out, so the step works whichever
    // card is first.
    const std::string name = Table()->myCards.front()->name();
    ASSERT_TRUE(Head().PressAt(name));
    Head().DragTo({540, 1000}, 8);
    Head().Release({540, 1000});
    // Waits until the other side has put down at least as many cards, so the picture shows an
    // answered card.
    ASSERT_TRUE(
        RunUntil([&] { return gs.player2PlayedCards.size() >= gs.player1PlayedCards.size(); }, 12));
  }
  Head().Advance(0.5);
  EXPECT_EQ(gs.player1PlayedCards.size(), gs.player2PlayedCards.size());
  Shoot("offline-mid-hand");
}

TEST_F(Screenshots, ConversationPanel) {
  Open(3);
  GameData& gs = Gs();
  Head().Advance(0.6);
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Boton_Envido_Envido"));
  Rules::CallEnvido(gs, Constants::Truco::Player::PLAYER_2,
                    Constants::Truco::EnvidoState::ENVIDO_QUERIDO);
  Table()->GameFlowHandler();
  // Gives the dialogue time to move on, so the envido call has left the current bubble and is
  // among the earlier lines the panel shows.
  Head().Advance(4.0);
  ASSERT_TRUE(Head().Click("Boton_Charla"));
  Head().Advance(0.5);
  EXPECT_NE(GameMessagesHandler::Instance->EarlierLines(1).find("Envido"), std::string::npos);
  Shoot("offline-conversation");
}

}  // namespace
}  // namespace truco::offline_testing
