// Which call and answer buttons the table shows and lets the player use, for the states a hand
// goes through: each case sets the match state (and which panel is open) on the real screen,
// runs the controller's refresh and reads the buttons back.
#include <cmath>
#include <functional>
#include <optional>

#include "offline_support.h"
#include "table/TableObjects.h"

namespace truco::offline_testing {
namespace {

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::Player;
using Constants::Truco::TrucoState;
using truco::Action;

// Puts the table screen into hand-made match states and checks whether each button is hidden,
// greyed or usable. The parameterised test takes one Case at a time: its state function edits a
// freshly opened match, the two panel flags are set, UpdatePanelButtons runs, and LookOf reads the
// buttons back. That order matters, because the buttons are read as that one refresh left them.
// The later tests use the same refresh to look at what is drawn and at what a click on a raise
// button does.
enum Look { Hidden, Off, On };

// A null label leaves the text unchecked, while an empty string would demand a blank one. A row
// with a label needs a button that exists in the scene, since the test reads its text even when it
// is hidden.
struct Expect {
  const char* button;
  Look look;
  const char* label = nullptr;
};

// state runs on a hand already dealt, so any field it leaves alone keeps its value from the deal.
// expected names just the buttons that matter to the case; the others go unchecked.
struct Case {
  const char* what;
  std::function<void(GameData&)> state;
  bool envidoPanelOpen;
  bool answerPanelOpen;
  std::vector<Expect> expected;
};

// Sets the two turn fields together, so that a seat is either to play or to answer, not both.
// Returning the same reference lets a case chain its next assignment onto the call.
GameData& LocalPlays(GameData& gs) {
  gs.playerPlay = Player::PLAYER_1;
  gs.playerMustAnswer = Player::NO_ONE;
  return gs;
}
// While a call waits for its answer nobody is to play, hence NO_ONE in playerPlay.
GameData& LocalAnswers(GameData& gs) {
  gs.playerPlay = Player::NO_ONE;
  gs.playerMustAnswer = Player::PLAYER_1;
  return gs;
}
GameData& BotPlays(GameData& gs) {
  gs.playerPlay = Player::PLAYER_2;
  gs.playerMustAnswer = Player::NO_ONE;
  return gs;
}

const Case kCases[] = {
    {"truco querido by the other side: the local retruco is usable",
     [](GameData& gs) {
       LocalPlays(gs).trucoState = TrucoState::TRUCO_QUERIDO;
       // This field alone separates this case from the next: with PLAYER_2 as the last caller the
       // local retruco is On, with PLAYER_1 it is Off.
       gs.whoCalledLastTruco = Player::PLAYER_2;
     },
     false,
     false,
     {{"Boton_Truco", Hidden}, {"Boton_Retruco", On}, {"Boton_Vale_Cuatro", Hidden}}},
    {"truco querido called by the local side: retruco shown but off",
     [](GameData& gs) {
       LocalPlays(gs).trucoState = TrucoState::TRUCO_QUERIDO;
       gs.whoCalledLastTruco = Player::PLAYER_1;
     },
     false,
     false,
     {{"Boton_Retruco", Off}, {"Boton_Truco", Hidden}}},
    {"vale cuatro sung: every truco button off",
     [](GameData& gs) {
       // Vale cuatro is the highest call, so there is nothing left to raise to, even with the
       // answer panel open.
       LocalAnswers(gs).trucoState = TrucoState::VALECUATRO_CANTADO;
       gs.whoCalledLastTruco = Player::PLAYER_2;
     },
     false,
     true,
     {{"Boton_Vale_Cuatro", Off}, {"Boton_Vale_Cuatro_Panel", Off}, {"Boton_Truco", Hidden}}},
    {"truco waits for the local answer, answer panel closed",
     [](GameData& gs) {
       // With the panel closed, Boton_Responder stands in for the bar's quiero, which is hidden,
       // and the panel's own buttons are off.
       LocalAnswers(gs).trucoState = TrucoState::TRUCO_CANTADO;
       gs.whoCalledLastTruco = Player::PLAYER_2;
     },
     false,
     false,
     {{"Boton_Responder", On},
      {"Boton_Quiero", Hidden},
      {"Boton_No_Quiero", On},
      {"Boton_Quiero_Panel", Off},
      {"Boton_No_Quiero_Panel", Off},
      {"Boton_Truco", On},
      {"Boton_Retruco_Panel", Off},
      {"Boton_Mazo", Hidden}}},
    {"truco waits for the local answer, answer panel open",
     [](GameData& gs) {
       // The same match state as the case before, with just the panel flag changed: the usable
       // answers move from the bar to the panel.
       LocalAnswers(gs).trucoState = TrucoState::TRUCO_CANTADO;
       gs.whoCalledLastTruco = Player::PLAYER_2;
     },
     false,
     true,
     {{"Boton_Responder", Off},
      {"Boton_No_Quiero", Off},
      {"Boton_Quiero_Panel", On},
      {"Boton_No_Quiero_Panel", On},
      {"Boton_Retruco_Panel", On},
      {"Boton_Truco", Off}}},
    {"envido waits for the local answer: the bar's quiero and no quiero",
     [](GameData& gs) {
       // Unlike a truco, an envido is accepted straight from the bar, so quiero is On there and
       // Boton_Responder is hidden.
       LocalAnswers(gs).envidoState = EnvidoState::ENVIDO_CANTADO;
       gs.whoCalledLastEnvido = Player::PLAYER_2;
     },
     false,
     false,
     {{"Boton_Responder", Hidden},
      {"Boton_Quiero", On},
      {"Boton_No_Quiero", On},
      {"Boton_Quiero_Panel", Off},
      {"Boton_No_Quiero_Panel", On}}},
    {"one card played in round 1 under a truco with no envido: envido off, panel closes",
     [](GameData& gs) {
       LocalAnswers(gs).trucoState = TrucoState::TRUCO_CANTADO;
       gs.whoCalledLastTruco = Player::PLAYER_2;
       // The card is copied to the played pile before it is erased from the hand; the other way
       // round, index 0 would already be the next card. The hand is left with one card fewer and
       // the pile with one more.
       gs.player1PlayedCards.push_back(gs.player1Cards[0]);
       gs.player1Cards.erase_at(0);
     },
     true,
     false,
     {{"Boton_Envido", Off},
      {"Boton_Envido_Envido", Off},
      {"Boton_Real_Envido", Off},
      {"Boton_Falta_Envido", Off},
      {"Boton_Cerrar_Envido", Off}}},
    {"envido window open in round 1 with the panel open",
     [](GameData& gs) { LocalPlays(gs); },
     true,
     false,
     {{"Boton_Envido", Off},
      {"Boton_Envido_Envido", On},
      {"Boton_Real_Envido", On},
      {"Boton_Falta_Envido", On},
      {"Boton_Cerrar_Envido", On},
      {"Boton_Mazo", On}}},
    {"envido-envido sung: only real envido, falta envido and close",
     [](GameData& gs) {
       // Envido-envido cannot be sung again over itself, so only the higher calls remain.
       LocalAnswers(gs).envidoState = EnvidoState::ENVIDO_ENVIDO_CANTADO;
       gs.whoCalledLastEnvido = Player::PLAYER_2;
     },
     true,
     false,
     {{"Boton_Envido_Envido", Off},
      {"Boton_Real_Envido", On},
      {"Boton_Falta_Envido", On},
      {"Boton_Cerrar_Envido", On}}},
    {"round 2: the envido can no longer be sung",
     [](GameData& gs) { LocalPlays(gs).round = 2; },
     false,
     false,
     {{"Boton_Envido", Off}, {"Boton_Mazo", On}}},
    {"the other seat to play: mazo shown but off, nothing to answer",
     [](GameData& gs) { BotPlays(gs); },
     false,
     false,
     {{"Boton_Mazo", Off},
      {"Boton_Truco", Off},
      {"Boton_Responder", Hidden},
      {"Boton_Quiero", Hidden},
      {"Boton_No_Quiero", Hidden}}},
    {"flor answer mode, panel closed: the opener reads FLOR",
     [](GameData& gs) {
       // The flor flags are set by hand, without changing the cards dealt. In this mode the envido
       // buttons are reused under flor labels, which is why the rows check text as well as state.
       gs.florIsActive = true;
       gs.player1Flor = true;
       LocalAnswers(gs).florState = FlorState::FLOR_CANTADO;
       gs.whoCalledLastFlor = Player::PLAYER_2;
     },
     false,
     false,
     {{"Boton_Envido", On, "FLOR"},
      {"Boton_Envido_Envido", Off, "FLOR"},
      {"Boton_Real_Envido", Off, "CONTRA\nFLOR"},
      {"Boton_Falta_Envido", Off, "OMITIR\nCANTO"},
      {"Boton_Quiero", Off},
      {"Boton_No_Quiero", Off}}},
    {"flor over flor in the open panel: only contraflor and close",
     [](GameData& gs) {
       gs.florIsActive = true;
       gs.player1Flor = true;
       // Against the case before, the call is now flor over flor: quiero and no quiero become
       // usable and contraflor is the one raise left.
       LocalAnswers(gs).florState = FlorState::FLOR_FLOR_CANTADO;
       gs.whoCalledLastFlor = Player::PLAYER_2;
     },
     true,
     false,
     {{"Boton_Envido", Off},
      {"Boton_Envido_Envido", Off},
      {"Boton_Real_Envido", On, "CONTRA\nFLOR"},
      {"Boton_Falta_Envido", Off},
      {"Boton_Cerrar_Envido", On},
      {"Boton_Quiero", On},
      {"Boton_No_Quiero", On}}},
};

class Buttons : public OfflineTable, public ::testing::WithParamInterface<Case> {
 protected:
  // A name that the scene does not contain reads as Hidden, just like an inactive button, so the
  // names in kCases must match the scene's exactly.
  Look LookOf(const std::string& name) {
    runtime::GameObject* button = Rt().Find(name);
    if (button == nullptr || !button->activeSelf()) return Hidden;
    return table::IsInteractable(button) ? On : Off;
  }
};

TEST_P(Buttons, RefreshMatchesTheState) {
  const Case& c = GetParam();
  Open(3);
  GameData& gs = Gs();
  c.state(gs);
  GameManagerOffline& table = *Table();
  // Both flags are written in every case, false included, so a panel's state comes from the case
  // and not from how the table opened.
  table.animPanelEnvido->SetBool("PanelIsIn", c.envidoPanelOpen);
  table.animPanelQuiero->SetBool("PanelIsIn", c.answerPanelOpen);
  table.UpdatePanelButtons();
  for (const Expect& e : c.expected) {
    const Look look = LookOf(e.button);
    EXPECT_EQ(look, e.look) << c.what << ": " << e.button;
    runtime::GameObject* button = Rt().Find(e.button);
    // Hidden may mean a null button, so the label is read only past this check.
    if (look != Hidden) {
      // A usable button's label is fully opaque, an unusable one's at 0.45.
      EXPECT_FLOAT_EQ(table::LabelOf(button)->alpha(), look == On ? 1.0f : 0.45f)
          << c.what << ": " << e.button;
    }
    if (e.label != nullptr) {
      EXPECT_EQ(table::LabelOf(button)->text, e.label) << c.what;
    }
  }
}

// Each element of kCases becomes a test of its own, numbered by position from 0, so inserting a
// case shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(States, Buttons, ::testing::ValuesIn(kCases));

// Whether the frame draws anything centred on this object (its own background, say).
bool DrawnAt(const runtime::Runtime& rt, const runtime::GameObject& object) {
  const runtime::Vec3 at = object.position();
  for (const runtime::DrawItem& item : rt.BuildDrawList()) {
    // A text item with no characters leaves nothing to see; counting it would make a cleared label
    // pass for something drawn.
    if (item.kind == runtime::DrawItem::Kind::Text && item.text.empty()) continue;
    // Centres match when they differ by less than 1 on both axes, which absorbs rounding.
    if (std::abs(item.center.x - at.x) < 1 && std::abs(item.center.y - at.y) < 1) return true;
  }
  return false;
}

TEST_F(OfflineTable, EndOfHandClearsTheBar) {
  Open(3);
  // Checked first as a baseline: without it, the check that nothing is drawn at the end could pass
  // because DrawnAt finds nothing at all.
  for (const char* name : {"Boton_Envido", "Boton_Truco", "Boton_Mazo"}) {
    EXPECT_TRUE(DrawnAt(Rt(), *Rt().Find(name))) << name;
  }
  // Opened on purpose, so that finding it closed below proves the refresh closed it.
  Table()->animPanelQuiero->SetBool("PanelIsIn", true);
  Gs().gameOnCourse = false;
  Table()->UpdatePanelButtons();
  EXPECT_EQ(table::LabelOf(Rt().Find("Boton_Envido"))->text, "");
  EXPECT_EQ(table::LabelOf(Rt().Find("Boton_Truco"))->text, "");
  EXPECT_EQ(table::LabelOf(Rt().Find("Boton_Mazo"))->text, "");
  EXPECT_FALSE(table::IsInteractable(Rt().Find("Boton_Mazo")));
  // The button stays active although its label is blank, so activeSelf alone cannot tell a cleared
  // bar from one in use.
  EXPECT_TRUE(Rt().Find("Boton_Truco")->activeSelf());
  EXPECT_FALSE(Rt().Find("Boton_Retruco")->activeSelf());
  EXPECT_FALSE(Rt().Find("Boton_No_Quiero")->activeSelf());
  EXPECT_FALSE(Table()->animPanelQuiero->GetBool("PanelIsIn"));
  // The cleared buttons leave the bar empty: no blank backgrounds.
  for (const char* name : {"Boton_Envido", "Boton_Truco", "Boton_Mazo"}) {
    EXPECT_FALSE(DrawnAt(Rt(), *Rt().Find(name))) << name;
  }
}

TEST_F(OfflineTable, ADisabledButtonKeepsItsGreyedLabel) {
  Open(3);
  Head().Advance(0.6);
  Gs().playerPlay = Constants::Truco::Player::PLAYER_2;
  Table()->UpdatePanelButtons();
  runtime::GameObject* truco = Rt().Find("Boton_Truco");
  ASSERT_FALSE(table::IsInteractable(truco));
  EXPECT_EQ(table::LabelOf(truco)->text, "TRUCO");
  EXPECT_LT(table::LabelOf(truco)->color.a, 1.0f);
  // Greyed is not cleared: after the same refresh, a button that is merely unusable keeps its text
  // and is still drawn.
  EXPECT_TRUE(DrawnAt(Rt(), *truco));
}

// After the bot's truco (or its retruco) the bar's TRUCO (RETRUCO) stays usable; pressed, it
// opens the answer panel, where the raise is, and makes no call of its own.
TEST_F(OfflineTable, TheBarsRaiseOpensTheAnswerPanelWhileACallWaits) {
  struct Raise {
    bool botRaises;  // the local seat sings truco and the bot answers retruco
    const char* bar;
    const char* panelRaise;
  };
  for (const Raise raise : {Raise{false, "Boton_Truco", "Boton_Retruco_Panel"},
                            Raise{true, "Boton_Retruco", "Boton_Vale_Cuatro_Panel"}}) {
    SCOPED_TRACE(raise.bar);
    SharedGameData() = GameData();  // a new match for each case: seat 1 is mano
    Open(3);
    ASSERT_EQ(Gs().playerPlay, Player::PLAYER_1);
    if (raise.botRaises) {
      // With the local truco already sung, the bot's Action::Truco below becomes the retruco; in
      // the other case it is the first call.
      Table()->SeatMove(Player::PLAYER_1, Action::Truco());
    } else {
      // Playing a card passes the turn to seat 2, which can then sing truco.
      ASSERT_TRUE(Head().PressAt("Carta_1"));
      Head().DragTo({540, 1000}, 8);
      Head().Release({540, 1000});
    }
    Table()->SeatMove(Player::PLAYER_2, Action::Truco());
    Head().Advance(0.6);
    ASSERT_EQ(Gs().playerMustAnswer, Player::PLAYER_1);
    // Taken after the bot's call and before the click, so any call made by the click would show as
    // a difference.
    const TrucoState before = Gs().trucoState;
    ASSERT_TRUE(table::IsInteractable(Rt().Find(raise.bar)));
    // The panel must start closed, or finding it open later would say nothing about the click.
    ASSERT_FALSE(Table()->animPanelQuiero->GetBool("PanelIsIn"));
    ASSERT_TRUE(Head().Click(raise.bar));
    Head().Advance(0.6);
    EXPECT_TRUE(Table()->animPanelQuiero->GetBool("PanelIsIn"));
    EXPECT_TRUE(table::IsInteractable(Rt().Find(raise.panelRaise)));
    EXPECT_EQ(Gs().trucoState, before) << "no call of its own";
    EXPECT_EQ(Gs().playerMustAnswer, Player::PLAYER_1);
  }
}

}  // namespace
}  // namespace truco::offline_testing
