// The main menu: buttons appearing one after the other, the badge, the panels, the redirect to
// the help, the return and cancel paths, and the offline match's settings.
#include <gmock/gmock.h>

#include "ShellTestSupport.h"
#include "engine/GameData.h"
#include "match/GameManagerOffline.h"
#include "menus/CoverFades.h"
#include "menus/MenuMainManager.h"
#include "runtime/Settings.h"

namespace truco::shell::testing {
namespace {

using menus::MenuMainManager;

// Drives the main menu scene in a headless runtime with clicks, keys and advanced game time, then
// reads the outcome from the manager's fields, the objects' visibility, the profile and the
// requested scenes. OpenMenu fills the menu pointer, so it comes before any use of it and again
// after a Restart that goes on to use the menu. Profile values that decide how the menu opens,
// such as menuState, are set before OpenMenu. Buttons appear over time, so tests wait for them
// before clicking.
struct MainMenuTest : ShellFixture {
  MenuMainManager* menu = nullptr;
  void OpenMenu() {
    Open(menus::kMainMenuScene);
    menu = &Controller<MenuMainManager>();
  }
  static float ImageAlpha(const runtime::Button* button) {
    return button->gameObject().GetComponent<runtime::Picture>()->alpha();
  }
  // Reads the button's own flag only, so a button can count as visible here while its panel is
  // hidden.
  static bool Visible(const runtime::Button* button) { return button->gameObject().activeSelf(); }
  // ASSERT_TRUE returns from Press alone: a click that fails is recorded as a failure, but the
  // calling test carries on.
  void Press(const std::string& button) { ASSERT_TRUE(headless->Click(button)) << button; }
  // Every button of both panels shown and opaque (the panel appeared completely).
  void WaitForButtons() { headless->Advance(2.0); }
};

TEST_F(MainMenuTest, TheMainButtonsAppearADelayApartAndTheFourthStartsAt1Point2Seconds) {
  // Frames of 0.05 s divide the 0.3 s delay evenly, so the checks below land on exact frames.
  headless->SetFrameSeconds(0.05);
  OpenMenu();
  const auto& buttons = menu->buttonsMainMenu;
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_FLOAT_EQ(menu->delayTime, 0.3f);
  for (const runtime::Button* button : buttons) EXPECT_FALSE(Visible(button));
  // Button k (from 0) is shown at (k + 1) · 0.3 s and opaque 0.3 s later.
  for (int k = 0; k < 4; ++k) {
    // Each pass spends 0.25 + 0.05 = 0.3 s, looking one frame before button k is due and again
    // when it is due. For k = 3 that is 1.15 s and 1.2 s.
    headless->Advance(0.25);
    EXPECT_FALSE(Visible(buttons[k])) << k;
    if (k > 0) {
      EXPECT_TRUE(Visible(buttons[k - 1])) << k;
      // The previous button is 0.25 s into its 0.3 s fade here, so it must be mostly opaque.
      EXPECT_GT(ImageAlpha(buttons[k - 1]), 0.6f) << k;
    }
    headless->Advance(0.05);
    EXPECT_TRUE(Visible(buttons[k])) << k;
    EXPECT_LT(ImageAlpha(buttons[k]), 0.5f) << k;
  }
  EXPECT_NEAR(rt().time().time, 1.2, 1e-6);
  // One frame more than the 0.3 s fade of the fourth button.
  headless->Advance(0.35);
  EXPECT_FLOAT_EQ(ImageAlpha(buttons[3]), 1.0f);
  EXPECT_FALSE(Object("Panel_Jugar").activeSelf());
  EXPECT_FALSE(menu->exitMenuImage->gameObject().activeSelf());  // uncovered in 0.5 s
}

TEST_F(MainMenuTest, TheBadgeShowsOnlyForALoggedInPlayerAfterTheLastButton) {
  for (int authenticated : {0, 1}) {
    Restart();
    profile().authenticated = authenticated;
    OpenMenu();
    // At 1.4 s the fourth button, shown at 1.2 s and opaque at 1.5 s, is still fading, so the
    // badge is hidden even for a logged-in player. The second look is at 1.7 s, past the fade.
    headless->Advance(1.4);
    EXPECT_FALSE(menu->notifications->activeSelf());
    headless->Advance(0.3);
    EXPECT_EQ(menu->notifications->activeSelf(), authenticated == 1);
  }
}

TEST_F(MainMenuTest, PlayOpensThePlayPanelWithTheReturnButtonLastAndReturnComesBack) {
  OpenMenu();
  WaitForButtons();
  Press("Boton_Jugar");
  EXPECT_FALSE(Object("Panel_Principal").activeSelf());
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());
  // These are the buttons' own flags, so they have been reset and not just hidden along with their
  // panel; that lets them appear one by one again on the way back.
  for (const runtime::Button* button : menu->buttonsMainMenu) EXPECT_FALSE(Visible(button));
  ASSERT_EQ(menu->buttonsPlayMenu.size(), 5u);
  EXPECT_EQ(menu->buttonsPlayMenu.back(), menu->returnButton);
  // At the same 0.3 s spacing the fifth button is shown at 1.5 s and opaque at 1.8 s, within the 2
  // s wait.
  WaitForButtons();
  for (const runtime::Button* button : menu->buttonsPlayMenu) EXPECT_TRUE(Visible(button));
  EXPECT_FALSE(menu->notifications->activeSelf());

  Press("Boton_Volver");
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  EXPECT_FALSE(Object("Panel_Jugar").activeSelf());
  EXPECT_TRUE(Object("Panel_Principal").activeSelf());
  for (const runtime::Button* button : menu->buttonsPlayMenu) EXPECT_FALSE(Visible(button));
  WaitForButtons();
  for (const runtime::Button* button : menu->buttonsMainMenu) EXPECT_TRUE(Visible(button));
}

// Escape (the phone's back key) goes back one step, as the return button does; on the main
// panel it does nothing.
TEST_F(MainMenuTest, EscapeGoesBackOneStepAndNothingOnTheMainPanel) {
  OpenMenu();
  WaitForButtons();
  // Comparing counts also catches a repeat of the last clip, which a look at back() would miss.
  const size_t sounds = rt().playedSounds().size();
  headless->PressKey(runtime::Key::Escape);
  EXPECT_TRUE(Object("Panel_Principal").activeSelf());
  EXPECT_EQ(rt().playedSounds().size(), sounds);
  // An empty name means that no scene was requested during the seconds given.
  EXPECT_EQ(NextRequest(1.0), "");

  Press("Boton_Jugar");
  WaitForButtons();
  menu->loadingScreen->SetActive(true);
  headless->PressKey(runtime::Key::Escape);  // the loading screen goes first
  EXPECT_FALSE(menu->loadingScreen->activeSelf());
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());
  headless->PressKey(runtime::Key::Escape);
  EXPECT_FALSE(Object("Panel_Jugar").activeSelf());
  EXPECT_TRUE(Object("Panel_Principal").activeSelf());
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  EXPECT_EQ(NextRequest(1.0), "");
}

TEST_F(MainMenuTest, ReturningMidAppearanceLeavesNoPlayButtonBehind) {
  OpenMenu();
  WaitForButtons();
  Press("Boton_Jugar");
  headless->Advance(0.35);  // the first play button is appearing
  // Called directly, because the return button is the last of the five to appear and cannot be
  // clicked yet. The wait that follows is long enough for any appearance still pending to show
  // itself if the return had not stopped it.
  menu->ButtonReturn();
  WaitForButtons();
  for (const runtime::Button* button : menu->buttonsPlayMenu) {
    EXPECT_FALSE(button->gameObject().activeInHierarchy()) << button->gameObject().name();
  }
  for (const runtime::Button* button : menu->buttonsMainMenu) EXPECT_TRUE(Visible(button));
}

TEST_F(MainMenuTest, MenuStateOneOpensOnThePlayPanel) {
  profile().menuState = 1;
  OpenMenu();
  // Checked before any waiting: the panel is chosen as the scene opens, and only its buttons take
  // time.
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());
  WaitForButtons();
  for (const runtime::Button* button : menu->buttonsPlayMenu) EXPECT_TRUE(Visible(button));
  for (const runtime::Button* button : menu->buttonsMainMenu) EXPECT_FALSE(Visible(button));
}

TEST_F(MainMenuTest, ReturnWhileTheLoadingScreenIsShownOnlyRemovesIt) {
  profile().menuState = 1;
  OpenMenu();
  WaitForButtons();
  menu->loadingScreen->SetActive(true);
  // A tint and a low alpha that the return must replace with buttonColor at full opacity, so the
  // next text does not start out faint.
  menu->loadingScreenText->color = {1, 0, 0, 0.2f};
  Press("Boton_Volver");
  EXPECT_FALSE(menu->loadingScreen->activeSelf());
  EXPECT_EQ(menu->loadingScreenText->color, menu->buttonColor.WithAlpha(1));
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());  // still on the play panel
  for (const runtime::Button* button : menu->buttonsMainMenu) EXPECT_FALSE(Visible(button));
}

TEST_F(MainMenuTest, CancelSwapsBackToTheReturnButtonAndReturns) {
  profile().menuState = 1;
  OpenMenu();
  WaitForButtons();
  menu->loadingScreen->SetActive(true);
  // Sets up by hand the state in which cancel stands in for return, without starting a search.
  menu->returnButton->gameObject().SetActive(false);
  menu->cancelButton->gameObject().SetActive(true);
  Press("Boton_Cancelar");
  EXPECT_FALSE(menu->cancelButton->gameObject().activeSelf());
  EXPECT_TRUE(menu->returnButton->gameObject().activeSelf());
  // Cancel goes back one step only: the loading screen closes and the play panel stays.
  EXPECT_FALSE(menu->loadingScreen->activeSelf());
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());
}

TEST_F(MainMenuTest, ReturnClosesAnOpenTournamentPanelFirst) {
  profile().menuState = 1;
  // Non-zero, so that the reset to 0 checked below can be seen.
  profile().myTournamentState = 7;
  OpenMenu();
  WaitForButtons();
  runtime::GameObject& info = *menu->tournamentInfoMenu;
  info.SetActive(true);
  menu->returnButton->gameObject().SetActive(false);
  // The return button has just been hidden, so its method is called instead of clicking it.
  menu->ButtonReturn();
  EXPECT_FALSE(info.activeSelf());
  EXPECT_TRUE(menu->returnButton->gameObject().activeSelf());
  EXPECT_EQ(profile().myTournamentState, 0);
  EXPECT_TRUE(Object("Panel_Jugar").activeSelf());
}

TEST_F(MainMenuTest, OnlineWithoutHavingReadTheHelpGoesToTheHelpAfterFourSeconds) {
  profile().menuState = 1;
  OpenMenu();
  WaitForButtons();
  Press("Boton_Online");
  EXPECT_EQ(menu->informationText->text, MenuMainManager::kReadHelpFirst);
  EXPECT_TRUE(menu->informationText->gameObject().activeSelf());
  // All the play buttons stop at once, so no other choice can be made while the notice is up.
  for (const runtime::Button* button : menu->buttonsPlayMenu) {
    EXPECT_FALSE(button->interactable);
    EXPECT_EQ(button->gameObject().GetComponent<runtime::Picture>()->sprite, button->pressedSprite);
  }
  // The notice holds for 4 s, and the cover follows before the scene is requested: at 3.9 s there
  // is neither a request nor a cover, and by 3.9 + 0.6 = 4.5 s the help has been requested.
  EXPECT_EQ(NextRequest(3.9), "");
  EXPECT_FALSE(menu->exitMenuImage->gameObject().activeSelf());
  EXPECT_EQ(NextRequest(0.6), menus::kHelpScene);
  EXPECT_EQ(profile().menuState, 0);
}

TEST_F(MainMenuTest, LeavingButtonsResetTheMenuStateAndLeaveAfterTheCover) {
  struct Case {
    bool fromPlayPanel;
    const char* button;
    std::string scene;
  };
  // Where the profile scene is not among the resources, the button is expected to lead back to the
  // main menu.
  const std::string profileScene =
      rt().resources().Find(runtime::AssetKind::Scene, menus::kProfileScene)
          ? menus::kProfileScene
          : menus::kMainMenuScene;
  for (const Case& test :
       {Case{false, "Boton_Perfil", profileScene}, Case{false, "Boton_Ayuda", menus::kHelpScene},
        Case{false, "Boton_Anotador", menus::kScoreBoardScene}}) {
    Restart();
    OpenMenu();
    WaitForButtons();
    // Set only after opening: set earlier, it would open the play panel, where these buttons are
    // not shown. The 1 makes the reset to 0 visible.
    profile().menuState = 1;
    Press(test.button);
    EXPECT_EQ(profile().menuState, 0) << test.button;
    EXPECT_TRUE(menu->exitMenuImage->gameObject().activeSelf());
    // The request must fall between 0.28 s and 0.38 s after the press, once the cover has had its
    // time.
    EXPECT_EQ(NextRequest(0.28), "") << test.button;
    EXPECT_EQ(NextRequest(0.1), test.scene) << test.button;
  }
}

TEST_F(MainMenuTest, TheOpponentLevelCyclesAndIsStoredAnOldProfilePlaysTheBot) {
  // Looks the label up on each call, so it also works after the Restart below, when the scene is
  // opened anew.
  const auto label = [this] {
    return Object("Boton_Rival").GetComponentInChildren<runtime::Text>(true)->text;
  };
  profile().menuState = 1;
  OpenMenu();
  WaitForButtons();
  // The -1 fallback is not a level, so it tells a missing key from a stored 0.
  EXPECT_EQ(rt().settings().GetInt("opponentLevel", -1), -1);  // an old profile: no key yet
  EXPECT_EQ(profile().opponentLevel, 0);
  EXPECT_EQ(label(), "Rival: Fácil");
  // Four presses from level 0 go 1, 2, 0, 1, which covers the wrap and the step after it.
  for (const auto& [stored, shown] : {std::pair{1, "Rival: Normal"},
                                      {2, "Rival: Difícil"},
                                      {0, "Rival: Fácil"},
                                      {1, "Rival: Normal"}}) {
    Press("Boton_Rival");
    EXPECT_EQ(profile().opponentLevel, stored);
    EXPECT_EQ(rt().settings().GetInt("opponentLevel", -1), stored);
    EXPECT_EQ(label(), shown);
  }
  // A stored value from nowhere shows, and plays, the bot; the next press goes on from there.
  rt().settings().SetInt("opponentLevel", 7);
  // Makes the profile read the stored 7 afresh.
  Restart();
  OpenMenu();
  EXPECT_EQ(label(), "Rival: Fácil");
  WaitForButtons();
  Press("Boton_Jugar");
  WaitForButtons();
  Press("Boton_Rival");
  // The 7 counts as level 0, so the press gives 1, not 8 and not (7 + 1) % 3 = 2.
  EXPECT_EQ(profile().opponentLevel, 1);
}

TEST_F(MainMenuTest, OfflineStartsAMatchWithTheProfilesTargetAndFlor) {
  profile().pointsIndx = 1;
  profile().flor = 1;
  // Starts as 2 so that the change to 1 made by the offline button can be seen.
  profile().playerNumber = 2;
  profile().menuState = 1;
  OpenMenu();
  WaitForButtons();
  Press("Boton_Offline");
  // Read right after the click, with no time advanced: the match is prepared by the press itself,
  // before the scene changes.
  GameData& match = truco::SharedGameData();
  EXPECT_EQ(match.maxScore, 30);
  EXPECT_TRUE(match.florIsActive);
  EXPECT_FLOAT_EQ(match.maxTimeToPlay, 120.0f);
  EXPECT_EQ(match.gameID, 0);
  EXPECT_EQ(match.player1Score, 0);
  EXPECT_EQ(match.player2Score, 0);
  EXPECT_EQ(match.player1Cards.size(), 3u);
  EXPECT_EQ(profile().playerNumber, 1);
  EXPECT_EQ(profile().menuState, 0);
  EXPECT_FALSE(menu->returnButton->gameObject().activeSelf());
  const bool tableExists =
      rt().resources().Find(runtime::AssetKind::Scene, menus::kOfflineGameScene).has_value();
  EXPECT_EQ(NextRequest(0.45), tableExists ? menus::kOfflineGameScene : menus::kMainMenuScene);
  // Reading the profile again after a restart shows that the player number was saved and not only
  // changed in memory.
  Restart();
  EXPECT_EQ(profile().playerNumber, 1);  // stored
}

}  // namespace
}  // namespace truco::shell::testing
