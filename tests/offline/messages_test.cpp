// The speech bubbles: what each change of the match state makes the two sides say, and the
// result dialogues that come some seconds later.
#include <algorithm>

#include "offline_support.h"
#include "table/TableObjects.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;

// Checks what the speech bubbles say as the match state changes. Most tests edit the shared
// GameData by hand and call Speak, which hands the handler the live state and `prev`, so what is
// said depends on the difference between the two. Others drive the real table with clicks, drags
// and seat moves, and let the table do the speaking. Replies that come later are reached by
// advancing the manual clock. `prev` has to match the state before the change under test, either
// through Speak or by a direct copy.
class Messages : public OfflineTable {
 protected:
  // The base class registers the scene's components, so it runs before Open loads the scene. The
  // handler is fetched only once the scene is up, and `prev` is copied last, so the first Speak
  // sees only what the test itself changed.
  void SetUp() override {
    OfflineTable::SetUp();
    Open(3);
    handler = GameMessagesHandler::Instance;
    ASSERT_NE(handler, nullptr);
    prev = Gs();
  }
  // Speaks the change from `prev` to the live state, then moves `prev` along.
  void Speak() {
    handler->GameMessagesManager(Gs(), prev, Player::PLAYER_1);
    prev = Gs();
  }
  // Both accessors return a reference, so text that has to outlast the next message must be
  // copied, as `before` is in the falta envido test.
  const std::string& Local() { return handler->CurrentLine(1); }
  const std::string& Other() { return handler->CurrentLine(2); }

  GameMessagesHandler* handler = nullptr;
  GameData prev;
};

TEST_F(Messages, TrucoByTheLocalSideAndTheRetrucoAnswers) {
  GameData& gs = Gs();
  handler->MazoMessage(1);  // something earlier in the local bubble
  gs.trucoState = TrucoState::TRUCO_CANTADO;
  gs.whoCalledLastTruco = Player::PLAYER_1;
  Speak();
  EXPECT_EQ(Local(), " ¡Truco!");
  // A side with nothing to say shows a single space, not an empty line.
  EXPECT_EQ(Other(), " ");
  const std::string& earlier = handler->EarlierLines(1);
  // Only the tail is compared, so whatever came before does not matter. The length is taken from a
  // std::string, which counts the two UTF-8 bytes of "¡" as the stored text does.
  EXPECT_EQ(earlier.substr(earlier.size() - std::string("\n  ¡Al mazo!").size()), "\n  ¡Al mazo!");

  // A raise given as the answer to the pending truco.
  gs.trucoState = TrucoState::RETRUCO_CANTADO;
  // `prev` still holds TRUCO_CANTADO here, so the raise also accepts and reads "Quiero Retruco".
  // From TRUCO_QUERIDO the same call is worded as a question.
  gs.whoCalledLastTruco = Player::PLAYER_2;
  Speak();
  EXPECT_EQ(Other(), " ¡Quiero Retruco!");
  EXPECT_EQ(Local(), " ");

  gs.trucoState = TrucoState::RETRUCO_QUERIDO;
  Speak();
  EXPECT_EQ(Local(), " Quiero");  // the answer is the caller's opponent's

  // The retruco is already accepted in `prev`, so this raise answers nothing and is put as a fresh
  // question.
  gs.trucoState = TrucoState::VALECUATRO_CANTADO;
  gs.whoCalledLastTruco = Player::PLAYER_1;
  Speak();
  EXPECT_EQ(Local(), " ¿Vale cuatro?");
}

// The local seat sings truco while the other seat's envido waits: the envido is still to be
// answered first, and its question stays in the other side's bubble until it is.
TEST_F(Messages, AnEnvidoStillToAnswerStaysOnScreen) {
  // Playing a card first passes the turn to PLAYER_2, which is what lets that seat call envido on
  // the next move.
  ASSERT_TRUE(Head().PressAt("Carta_1"));
  Head().DragTo({540, 1000}, 8);
  Head().Release({540, 1000});
  ASSERT_EQ(Gs().playerPlay, Player::PLAYER_2);
  Table()->SeatMove(Player::PLAYER_2, truco::Action::Envido(EnvidoState::ENVIDO_CANTADO));
  Head().Advance(1.0);
  ASSERT_EQ(Other(), " ¿Envido?");
  ASSERT_TRUE(Head().Click("Boton_Truco"));
  Head().Advance(4.0);
  // The local truco does not shift the duty to answer: PLAYER_1 still owes the reply to the
  // envido.
  ASSERT_EQ(Gs().playerMustAnswer, Player::PLAYER_1);
  ASSERT_EQ(Gs().envidoState, EnvidoState::ENVIDO_CANTADO);
  EXPECT_EQ(Local(), " ¡Truco!");
  EXPECT_EQ(Other(), " ¿Envido?");
  EXPECT_TRUE(table::IsInteractable(Rt().Find("Boton_Quiero")));
  EXPECT_TRUE(Rt().Find("Boton_Quiero")->activeInHierarchy());
  // Shown again, not said again: the conversation holds the question once.
  const std::string& earlier = handler->EarlierLines(2);
  // The first and the last position are equal only when the word does not occur a second time.
  EXPECT_EQ(earlier.find("Envido"), earlier.rfind("Envido")) << earlier;
  // Once answered, the answer takes its place.
  ASSERT_TRUE(Head().Click("Boton_Quiero"));
  // One frame is enough for the answer to replace the local "¡Truco!". The state is only required
  // to have left ENVIDO_CANTADO.
  Head().Step();
  EXPECT_NE(Gs().envidoState, EnvidoState::ENVIDO_CANTADO);
  EXPECT_EQ(Local(), " Quiero");
}

// CHARLA opens the hand's conversation so far, in order, under a title, and CERRAR closes it.
TEST_F(Messages, TheConversationPanelHasATitleTheLinesAndAWayToClose) {
  Head().Advance(0.6);
  // Boton_Envido only brings in the panel of calls. The call itself is the second button, pressed
  // after half a second to let the panel arrive.
  ASSERT_TRUE(Head().Click("Boton_Envido"));
  Head().Advance(0.5);
  ASSERT_TRUE(Head().Click("Boton_Envido_Envido"));
  Table()->SeatMove(Player::PLAYER_2, truco::Action::Envido(EnvidoState::ENVIDO_QUERIDO));
  Head().Advance(4.0);
  runtime::GameObject* title = Rt().Find("Charla_Titulo");
  runtime::GameObject* close = Rt().Find("Boton_Cerrar_Charla");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(close, nullptr);
  // Both objects are found while the panel is closed, so being hidden has to be read from
  // activeInHierarchy and not from a null result.
  EXPECT_FALSE(title->activeInHierarchy());
  EXPECT_FALSE(close->activeInHierarchy()) << "nothing to press while the panel is closed";

  ASSERT_TRUE(Head().Click("Boton_Charla"));
  Head().Advance(0.5);
  EXPECT_TRUE(Table()->animShowMessage->GetBool("PanelIsIn"));
  EXPECT_TRUE(title->activeInHierarchy());
  EXPECT_EQ(title->GetComponent<runtime::Text>()->text, "Charla de la mano");
  // The local call, then the other side's answer, each on its own row.
  const std::string& mine = handler->EarlierLines(1);
  const std::string& theirs = handler->EarlierLines(2);
  const size_t call = mine.find("Envido");
  ASSERT_NE(call, std::string::npos) << mine;
  const size_t answer = theirs.find("Quiero");
  ASSERT_NE(answer, std::string::npos) << theirs;
  // Counts the line breaks before a position, which gives its row: in "\n\n Quiero" the word is on
  // row 2. The two sides are separate texts, so comparing rows is what shows who spoke first.
  auto row = [](const std::string& lines, size_t at) {
    return std::count(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  };
  EXPECT_LT(row(mine, call), row(theirs, answer));

  ASSERT_TRUE(Head().Click("Boton_Cerrar_Charla"));
  Head().Advance(0.5);
  EXPECT_FALSE(Table()->animShowMessage->GetBool("PanelIsIn"));
  EXPECT_FALSE(title->activeInHierarchy());
  EXPECT_FALSE(close->activeInHierarchy());
}

TEST_F(Messages, RetrucoAfterAnAcceptedTrucoIsAQuestion) {
  GameData& gs = Gs();
  gs.trucoState = TrucoState::TRUCO_QUERIDO;
  gs.whoCalledLastTruco = Player::PLAYER_1;
  // This first Speak moves `prev` on to TRUCO_QUERIDO, so the raise below follows an accepted
  // truco and not a pending one.
  Speak();
  gs.trucoState = TrucoState::RETRUCO_CANTADO;
  gs.whoCalledLastTruco = Player::PLAYER_2;
  Speak();
  EXPECT_EQ(Other(), " ¿Cómo? ¿Retruco?");
}

TEST_F(Messages, ARefusedEnvidoRemindsOfThePendingTrucoAfter225Seconds) {
  GameData& gs = Gs();
  gs.trucoState = TrucoState::TRUCO_CANTADO;
  gs.whoCalledLastTruco = Player::PLAYER_2;
  gs.envidoState = EnvidoState::ENVIDO_CANTADO;
  gs.whoCalledLastEnvido = Player::PLAYER_1;
  // Copying the state without speaking sets up the pending truco and envido silently, leaving the
  // refusal as the only change.
  prev = gs;
  gs.envidoState = EnvidoState::ENVIDO_RECHAZADO;
  // For an answered envido this field names the side that answered, so PLAYER_2 says the line. An
  // accepted truco differs: the field keeps the caller and the opponent speaks.
  gs.whoCalledLastEnvido = Player::PLAYER_2;
  gs.envidoWinner = Player::PLAYER_1;
  Speak();
  EXPECT_EQ(Other(), " No quiero");
  // Nothing else is said until the reminder.
  Head().Advance(2.2);
  EXPECT_EQ(Other(), " No quiero");
  // The two waits add up to 2.3 s, so 2.25 s falls between the checks. With frames of 0.02 s, that
  // is after frame 110 and before frame 115.
  Head().Advance(0.1);
  EXPECT_EQ(Other(), " ¿Miedo al Truco?");
}

TEST_F(Messages, TopAcceptanceOfTheFaltaEnvido) {
  GameData& gs = Gs();
  gs.envidoState = EnvidoState::FALTA_ENVIDO_CANTADO;
  gs.whoCalledLastEnvido = Player::PLAYER_2;
  Speak();
  EXPECT_EQ(Other(), " ¡Falta Envido!");
  handler->MazoMessage(1);
  handler->MazoMessage(2);
  // A copy, because the acceptance below moves this line into the earlier text and leaves a space
  // in its place.
  const std::string before = Other();
  gs.envidoState = EnvidoState::FALTA_ENVIDO_QUERIDO;
  gs.whoCalledLastEnvido = Player::PLAYER_1;
  Speak();
  EXPECT_EQ(Local(), "  Quiero") << "the local line was a space; the word is added to it";
  // The whole earlier text is compared, so it must hold the copied line after one line break and
  // nothing else.
  EXPECT_EQ(handler->EarlierLines(2), "\n" + before);
  EXPECT_EQ(Other(), " ");
}

TEST_F(Messages, AcceptedEnvidoPointsDialogue) {
  GameData& gs = Gs();
  // The dialogue depends on who is first: here the local side names its 27 and the other side then
  // beats it. A deal with the other seat first would not fit the lines expected below.
  ASSERT_EQ(gs.playerFirst, Player::PLAYER_1);
  gs.envidoState = EnvidoState::ENVIDO_CANTADO;
  gs.whoCalledLastEnvido = Player::PLAYER_1;
  prev = gs;
  gs.envidoState = EnvidoState::ENVIDO_QUERIDO;
  gs.whoCalledLastEnvido = Player::PLAYER_2;
  gs.player1EnvidoPoints = 27;
  gs.player2EnvidoPoints = 31;
  gs.envidoWinner = Player::PLAYER_2;
  Speak();
  Head().Advance(1.52);
  // Two wordings are accepted for the same points. The reply is checked at 3.52 s, two seconds
  // after this one.
  EXPECT_TRUE(Local() == " Tengo 27..." || Local() == " ¿Te gustan 27?") << Local();
  Head().Advance(2.0);
  EXPECT_EQ(Other(), " ¡31 son mejores!");
}

TEST_F(Messages, FlorWithOneHolder) {
  GameData& gs = Gs();
  gs.florIsActive = true;
  gs.player1Flor = false;
  gs.player2Flor = true;
  // Only PLAYER_2 holds a flor, so there are no points to compare and the side without one just
  // complains, about a second and a half later.
  gs.florState = FlorState::FLOR_QUERIDO;
  gs.whoCalledLastFlor = Player::PLAYER_2;
  gs.florWinner = Player::PLAYER_2;
  Speak();
  Head().Advance(1.55);
  EXPECT_EQ(Local(), " ¡Así no se puede!");
  EXPECT_EQ(Other(), " ");
}

TEST_F(Messages, ARefusedContraflorSaysNoResult) {
  GameData& gs = Gs();
  gs.florIsActive = true;
  gs.player1Flor = gs.player2Flor = true;
  gs.florState = FlorState::FLOR_CONTRAFLOR_CANTADO;
  gs.whoCalledLastFlor = Player::PLAYER_2;
  prev = gs;
  gs.florState = FlorState::FLOR_CONTRAFLOR_RECHAZADO;
  gs.whoCalledLastFlor = Player::PLAYER_1;
  gs.florWinner = Player::PLAYER_2;
  Speak();
  EXPECT_EQ(Local(), " No quiero");
  // Four seconds is longer than the result dialogues of the other tests take, so an unwanted
  // result line would have shown by now.
  Head().Advance(4.0);
  EXPECT_EQ(Local(), " No quiero");
  EXPECT_EQ(Other(), " ");
}

TEST_F(Messages, GoingToTheDeck) {
  GameData& gs = Gs();
  // The change of winner alone makes the losing side announce that it goes to the deck. Each side
  // has its own wording.
  gs.handWinner = Player::PLAYER_2;
  Speak();
  EXPECT_EQ(Local(), " ¡Al mazo!");
  gs = prev;
  // Puts the winner back to NO_ONE in both states, so the second half again starts from an
  // undecided hand.
  gs.handWinner = Player::NO_ONE;
  prev = gs;
  gs.handWinner = Player::PLAYER_1;
  Speak();
  EXPECT_EQ(Other(), " Me voy al mazo...");
}

}  // namespace
}  // namespace truco::offline_testing
