/*
 * Drives the hub screen by showing and hiding panels over a shared profile and game state. Awake
 * finds the scene objects, hides the buttons and starts the appearance of the main or the play
 * panel; after that, button handlers and Escape switch panels, start an online search or go to
 * another scene through Leave. Three private fields tie this together: appearing_ is the panel
 * appearance in progress, searchShown_ marks the loading screen as belonging to this menu's
 * search, and leaving_ stops Escape and a match start once a departure has begun.
 */
#include "menus/MenuMainManager.h"

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "match/OpponentLevel.h"
#include "menus/CoverFades.h"
#include "menus/ShellScreens.h"
#include "online/NotificationWindowManager.h"
#include "runtime/Runtime.h"
#include "tools/concurrency/EngineThreadingObject.h"
#include "tournaments/SaveScript.h"
#include "tournaments/TournamentLocalData.h"
#include "tournaments/TournamentMenuManager.h"

namespace truco::menus {

using runtime::Button;
using runtime::GameObject;

namespace {
// Frame times are single-precision: a due time within this of the clock has come.
constexpr double kClockEpsilon = 1e-6;
}  // namespace

// Wake and start -----------------------------------------------------------------------------

void MenuMainManager::BindMethods() {
  RegisterMethod("ButtonPlay", [this] { ButtonPlay(); });
  RegisterMethod("ButtonProfile", [this] { ButtonProfile(); });
  RegisterMethod("ButtonHelp", [this] { ButtonHelp(); });
  RegisterMethod("ButtonScoreBoard", [this] { ButtonScoreBoard(); });
  RegisterMethod("ButtonOfflineGame", [this] { ButtonOfflineGame(); });
  RegisterMethod("ButtonOnlineGame", [this] { ButtonOnlineGame(); });
  RegisterMethod("ButtonTournament", [this] { ButtonTournament(); });
  RegisterMethod("ButtonReturn", [this] { ButtonReturn(); });
  RegisterMethod("ButtonCancel", [this] { ButtonCancel(); });
  RegisterMethod("ButtonOpponentLevel", [this] { ButtonOpponentLevel(); });
  // The notification window's button.
  RegisterMethod("ButtonAction", [this] {
    if (notificationWindow != nullptr) notificationWindow->ButtonAction();
  });
  // The tournament menu's buttons.
  auto forward = [this](const char* method) {
    // The lambda keeps the bare name pointer, which stays valid because the names are string
    // literals. The manager is tested at press time, since it is only created in Awake.
    RegisterMethod(method, [this, method] {
      if (tournamentMenuManager != nullptr) tournamentMenuManager->CallMethod(method);
    });
  };
  for (const char* method :
       {"ButtonRefreshTournamentMenu", "ButtonEnrollTournament", "ButtonPlayTournament",
        "ButtonPreviousColumns", "ButtonNextColumns", "ButtonPreviousRows", "ButtonNextRows"}) {
    forward(method);
  }
}

// Takes direct children only, in child order, and that order is the one in which EnableButtons
// makes them appear. A null panel gives an empty list.
std::vector<Button*> MenuMainManager::ButtonsOf(GameObject* panel) {
  std::vector<Button*> buttons;
  if (panel == nullptr) return buttons;
  for (GameObject* child : panel->Children()) {
    if (auto* button = child->GetComponent<Button>()) buttons.push_back(button);
  }
  return buttons;
}

// Null in gives null out, so a caller can pass the result of a failed lookup straight in and test
// only the text.
runtime::Text* MenuMainManager::TextUnder(GameObject* object) {
  return object == nullptr ? nullptr : object->GetComponentInChildren<runtime::Text>(true);
}

// The order of the steps matters: objects are looked up first, the button lists are built from
// them, the lists are hidden, and only then does an appearance start that shows the buttons again.
void MenuMainManager::Awake() {
  runtime::Runtime& rt = runtime();
  // The desktop build has no screen sleep to keep away; a phone build keeps the screen on here.

  // Step 2. The profile, the tagged objects and the button lists.
  playerProfile = &PlayerProfile::Instance(rt);
  playerProfileObjects = PlayerProfileObjects::Load(rt.resources().root());
  gameState = &truco::SharedGameData();
  // The game data is shared beyond this screen, so a deck that is already there is kept and not
  // loaded again.
  if (!gameState->trucoDeck()) gameState->SetTrucoDeck(LoadDeck("TrucoDeck"));
  mainMenu = rt.FindWithTag("Main_Menu");
  playMenu = rt.FindWithTag("Play_Menu");
  tournamentMenu = rt.FindWithTag("Tournament_Menu");
  tournamentInfoMenu = rt.FindWithTag("TournamentInfo_Menu");
  tournamentPlayMenu = rt.FindWithTag("TournamentPlay_Menu");
  exitMenuImage = FindCover(rt);
  informationText = TextUnder(rt.FindWithTag("Panel_Messages"));
  if (GameObject* audio = rt.Find("Audio_Menu")) {
    audioMainMenu = audio->GetComponent<runtime::SoundSource>();
  }
  if (GameObject* object = rt.Find("Boton_Volver")) returnButton = object->GetComponent<Button>();
  if (GameObject* object = rt.Find("Boton_Cancelar")) cancelButton = object->GetComponent<Button>();
  loadingScreen = rt.Find("Pantalla_Carga");
  if (GameObject* object = rt.Find("Carga_Mensaje")) {
    loadingScreenText = object->GetComponent<runtime::Text>();
  }
  if (GameObject* object = rt.Find("Carga_Tiempo")) {
    loadingScreenTimerText = object->GetComponent<runtime::Text>();
  }
  notifications = rt.Find("Notificaciones");
  animLogoTabirel = rt.Find("Logo");
  {
    GameObject& holder = rt.CreateObject("Torneos");
    holder.AddComponent<tournaments::TournamentLocalData>();
    holder.AddComponent<tournaments::SaveScript>();
    tournamentMenuManager = &holder.AddComponent<tournaments::TournamentMenuManager>();
  }
  notificationWindow = &rt.CreateObject("NotificationWindowManager")
                            .AddComponent<online::NotificationWindowManager>();
  if (mainMenu == nullptr || playMenu == nullptr) {
    log::Line("MenuMain: faltan los paneles \"Main_Menu\" o \"Play_Menu\"");
  }

  buttonsMainMenu = ButtonsOf(mainMenu);
  buttonsPlayMenu = ButtonsOf(playMenu);
  // The return button goes in last, so it appears after the panel's own buttons. ButtonTournament
  // relies on this place when it dims all but the last entry.
  if (returnButton != nullptr) buttonsPlayMenu.push_back(returnButton);
  if (informationText != nullptr) informationText->gameObject().SetActive(false);
  if (animLogoTabirel != nullptr) logoPosition = animLogoTabirel->localPosition;

  // Step 3. Everything starts hidden.
  DisableButtons(buttonsMainMenu);
  DisableButtons(buttonsPlayMenu);
  for (Button* button : {returnButton, cancelButton}) {
    if (button != nullptr) button->gameObject().SetActive(false);
  }
  for (GameObject* hidden : {playMenu, tournamentMenu, tournamentInfoMenu, tournamentPlayMenu,
                             loadingScreen, notifications}) {
    if (hidden != nullptr) hidden->SetActive(false);
  }

  ShowOpponentLevel();

  // Step 4.
  if (exitMenuImage != nullptr) StartRoutine(FadeOutExitImage(kUncoverSeconds, *exitMenuImage));

  // Step 5.
  if (playerProfile->menuState != 0) {
    // ButtonOnlineGame stores menuState 1, so coming back from an online match opens the play
    // panel; the other handlers here that write the field store 0, which opens the main panel.
    if (playMenu != nullptr) playMenu->SetActive(true);
    EnablePlay();
  } else {
    EnableMain();
  }
}

void MenuMainManager::Start() {
  Tools::Concurrency::EngineThreadingComponent::EnsureCreated(runtime());
  // Whatever brought the player back here (a finished match, a lost connection), no search
  // and no room is left open.
  if (online::OnlineSession* session = online::OnlineSession::Of(runtime())) {
    session->Disconnect();
  }
  if (!buttonsMainMenu.empty()) {
    if (runtime::Text* label = TextUnder(&buttonsMainMenu.front()->gameObject())) {
      // Alpha is forced to 1 because the label may be taken while transparent or fading; this
      // colour is later given to the loading screen's texts, which must be readable.
      buttonColor = label->color.WithAlpha(1);
    }
  }
}

void MenuMainManager::Update() {
  // The loading screen also carries the tournament menu's messages: only this menu's own
  // search shows the session's texts.
  const bool searching = searchShown_ && loadingScreen != nullptr && loadingScreen->activeSelf();
  if (searching) ShowSearch();
  // The search texts above are refreshed even while the cover is closing; only Escape is ignored
  // from then on.
  if (leaving_ || !runtime().input().GetKeyDown(runtime::Key::Escape)) return;
  // The notification window (an interrupted match, a tournament's message) is answered with its
  // own button only.
  if (notificationWindow != nullptr && notificationWindow->WindowShown()) {
    return;
  }
  if (searching) {
    ButtonCancel();
    return;
  }
  // The tournament menu opens over the main panel, which stays active under it.
  const bool tournamentShown = tournamentMenu != nullptr && tournamentMenu->activeSelf();
  // A loading screen that is up without this menu's search also counts as not being on the main
  // panel, so Escape reaches ButtonReturn, whose first step closes it.
  const bool onMainPanel = mainMenu != nullptr && mainMenu->activeSelf() && !tournamentShown &&
                           (loadingScreen == nullptr || !loadingScreen->activeSelf());
  if (!onMainPanel) ButtonReturn();
}

void MenuMainManager::Play(const std::string& clip) const {
  if (audioMainMenu != nullptr) audioMainMenu->PlayOneShot(clip);
}

// Common way out for the handlers that change scene. It sets leaving_ first, so neither Escape nor
// a match start can begin a second departure while the cover fades. Nothing here clears the flag
// again. With no cover picture the scene is loaded at once.
void MenuMainManager::Leave(const std::string& scene) {
  leaving_ = true;
  const std::string next = SceneOrFallback(runtime(), scene, kMainMenuScene);
  if (exitMenuImage == nullptr) {
    runtime().LoadScene(next);
    return;
  }
  exitMenuImage->gameObject().SetActive(true);
  StartRoutine(FadeInExitImage(kLeaveSeconds, *exitMenuImage, next));
}

// The panels' buttons ------------------------------------------------------------------------

void MenuMainManager::DisableButtons(const std::vector<Button*>& buttons) {
  for (Button* button : buttons) {
    // The alpha is cleared as well as the object hidden, so that the wait for an opaque last
    // button in EnableButtons does not start from the alpha left by an earlier appearance.
    if (auto* image = button->gameObject().GetComponent<runtime::Picture>()) image->SetAlpha(0);
    button->gameObject().SetActive(false);
  }
}

// One panel appears at a time: a switch of panels ends the other panel's appearance, which
// would otherwise still show the return button (it lies outside the play panel) over the main
// panel.
void MenuMainManager::EnableMain() {
  // Only the routine that brings the buttons in one by one is stopped through this id. The fades
  // it has started are routines of their own, whose ids are not kept.
  StopRoutine(appearing_);
  appearing_ = StartRoutine(EnableButtons(buttonsMainMenu, delayTime, true));
}

void MenuMainManager::EnablePlay() {
  StopRoutine(appearing_);
  appearing_ = StartRoutine(EnableButtons(buttonsPlayMenu, delayTime, false));
}

// The list is taken by value because the routine outlives the call that started it; a reference
// could dangle after the first co_await. For the same reason each button is held as an ObjectRef
// and looked up again after every wait.
Routine MenuMainManager::EnableButtons(std::vector<Button*> buttons, float delay, bool isMainMenu) {
  std::vector<runtime::ObjectRef> objects;
  for (Button* button : buttons) objects.emplace_back(&button->gameObject());
  // Button k appears (k + 1) · delay after the start, on the game clock, so the frames spent
  // resuming do not add up from one button to the next.
  const runtime::Runtime& rt = runtime();
  const double started = rt.time().time;
  for (size_t index = 0; index < objects.size(); ++index) {
    // With a delay of 0.3 the buttons are due 0.3, 0.6 and 0.9 after the start. If one long frame
    // goes from 0.25 to 0.65, the first two are both due by then and the third still comes at 0.9.
    const double due = started + static_cast<double>(delay) * static_cast<double>(index + 1);
    WaitUntil untilDue{[&rt, due] { return rt.time().time + kClockEpsilon >= due; }};
    co_await untilDue;
    GameObject* object = objects[index].Get();
    if (object == nullptr) continue;
    // A button whose parent is hidden when its turn comes is left hidden, but it still uses up its
    // time slot, so later buttons keep their due times.
    if (object->parent() != nullptr && !object->parent()->activeInHierarchy()) continue;
    object->SetActive(true);
    if (auto* image = object->GetComponent<runtime::Picture>()) {
      StartRoutine(FadeInImage(delay, *image));
    }
    // The label fades with its button, so no text floats over an empty place.
    for (runtime::Text* label : object->GetComponentsInChildren<runtime::Text>()) {
      StartRoutine(FadeInText(delay, *label));
    }
  }
  if (!isMainMenu) {
    if (notifications != nullptr) notifications->SetActive(false);
    co_return;
  }
  // Taking back() of an empty vector is undefined, so a main panel without buttons ends here and
  // the badge is left as it was.
  if (objects.empty()) co_return;
  const runtime::ObjectRef last = objects.back();
  // A last button that is gone or has no picture counts as opaque, as there is no fade left to
  // wait for. If the play panel is opened meanwhile, EnablePlay stops this routine and the badge
  // is not turned on.
  WaitUntil lastOpaque{[last] {
    GameObject* object = last.Get();
    if (object == nullptr) return true;
    auto* image = object->GetComponent<runtime::Picture>();
    return image == nullptr || image->alpha() >= 1;
  }};
  co_await lastOpaque;
  if (notifications != nullptr) notifications->SetActive(playerProfile->authenticated != 0);
}

// Handlers ------------------------------------------------------------------------------------

void MenuMainManager::ButtonPlay() {
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();
  if (mainMenu != nullptr) mainMenu->SetActive(false);
  // The panel has to be active by the time the first button is due, as EnableButtons passes over
  // buttons under a hidden parent. Hiding the main buttons here lets them fade in afresh when
  // ButtonReturn brings that panel back.
  if (playMenu != nullptr) playMenu->SetActive(true);
  DisableButtons(buttonsMainMenu);
  EnablePlay();
}

void MenuMainManager::ButtonProfile() {
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();
  Leave(kProfileScene);
}

void MenuMainManager::ButtonHelp() {
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();
  Leave(kHelpScene);
}

void MenuMainManager::ButtonScoreBoard() {
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();
  Leave(kScoreBoardScene);
}

void MenuMainManager::ButtonOfflineGame() {
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->playerNumber = 1;
  playerProfile->SaveGameData();
  playerProfile->SaveMenuStateData();
  // The profile stores an index into the points table, not the target itself. When the table could
  // not be loaded the target is 30.
  const int32_t target =
      playerProfileObjects ? playerProfileObjects->PointsAt(playerProfile->pointsIndx) : 30;
  // The shared game data is set up before Leave, so the match values are in place before the scene
  // change begins.
  gameState->MatchInitialization(0, target, playerProfile->flor, kOfflineTimeToPlay);
  if (returnButton != nullptr) returnButton->gameObject().SetActive(false);
  Leave(kOfflineGameScene);
}

void MenuMainManager::ButtonOnlineGame() {
  Play(clipButtonIn);
  // A player with playerSawHelp at 0 is turned away before menuState, the game data or the session
  // are touched. MenuHelpManager stores 1 when the help is left, so the next press gets through.
  if (playerProfile->playerSawHelp == 0) {
    if (informationText != nullptr) {
      informationText->text = kReadHelpFirst;
      StartRoutine(FadeInText(kInformationFadeSeconds, *informationText));
    }
    StartRoutine(ShowInformationText(kReadHelpFirst, "", kHelpScene));
    return;
  }
  online::OnlineSession* session = online::OnlineSession::Of(runtime());
  // Checked before anything is saved or shown, so a program without a session stays on the play
  // panel as it was.
  if (session == nullptr) {
    log::Line("MenuMain: este programa no tiene sesión en línea");
    return;
  }
  playerProfile->menuState = 1;
  playerProfile->SaveMenuStateData();
  playerProfile->myTournamentState = 0;
  playerProfile->SaveMyTournamentState();
  const int32_t target =
      playerProfileObjects ? playerProfileObjects->PointsAt(playerProfile->pointsIndx) : 30;
  gameState->MatchInitialization(0, target, playerProfile->flor, kOnlineTimeToPlay);
  // The loading screen: the message shown, the timer hidden until the search shows it.
  if (loadingScreenText != nullptr) {
    loadingScreenText->text = kConnectingText;
    loadingScreenText->color = buttonColor.WithAlpha(1);
    loadingScreenText->gameObject().SetActive(true);
  }
  if (loadingScreenTimerText != nullptr) {
    loadingScreenTimerText->text = "00";
    loadingScreenTimerText->color = buttonColor.WithAlpha(1);
    loadingScreenTimerText->gameObject().SetActive(false);
  }
  if (loadingScreen != nullptr) loadingScreen->SetActive(true);
  // Return and cancel change places for the length of the search; ButtonCancel swaps them back.
  if (returnButton != nullptr) returnButton->gameObject().SetActive(false);
  if (cancelButton != nullptr) {
    cancelButton->gameObject().SetActive(true);
    cancelButton->interactable = true;
  }
  if (animLogoTabirel != nullptr) animLogoTabirel->localPosition = logoPosition;
  // Update shows the session's texts and sends Escape to ButtonCancel only while this flag is set
  // and the loading screen is active, so both are in place before Connect is called.
  searchShown_ = true;
  session->Connect();
  // Draws the texts now and not at the next Update. The connecting message stays up for as long as
  // the session's status line is empty.
  ShowSearch();
}

void MenuMainManager::ShowSearch() {
  const online::OnlineSession* session = online::OnlineSession::Of(runtime());
  if (session == nullptr) return;
  const online::NetworkManager& network = session->network();
  if (loadingScreenText != nullptr && !network.connectionStatusText.empty()) {
    loadingScreenText->text = network.connectionStatusText;
  }
  // The timer appears with the search and stays to show how it ended ("-").
  if (loadingScreenTimerText != nullptr) {
    loadingScreenTimerText->text = network.timerText;
    loadingScreenTimerText->gameObject().SetActive(true);
  }
}

void MenuMainManager::OnOnlineMatchStarting(online::OnlineSession& session) {
  if (leaving_) return;
  // From here the search can no longer be called off: the flag blocks Escape and a second start,
  // and the cancel button is disabled below while the cover closes.
  leaving_ = true;
  ShowSearch();
  if (cancelButton != nullptr) cancelButton->interactable = false;
  online::OnlineSession* starting = &session;
  if (exitMenuImage == nullptr) {
    starting->StartMatch();
    return;
  }
  // The cover may still be clearing from the fade begun in Awake, so it closes from its present
  // alpha and does not jump.
  CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  // This replaces the plain scene load: the scene name passed in is ignored and the session starts
  // the match itself. The lambda holds a bare pointer, so the session must live until the fade has
  // ended.
  options.load = [starting](const std::string&) { starting->StartMatch(); };
  exitMenuImage->gameObject().SetActive(true);
  StartRoutine(FadeInExitImage(kLeaveSeconds, *exitMenuImage, "Online_Game", options));
}

void MenuMainManager::ButtonTournament() {
  if (playerProfile->authenticated == 1) {
    if (tournamentMenuManager != nullptr) tournamentMenuManager->ButtonTournament();
    return;
  }
  Play(clipButtonIn);
  // The visible message doubles as the sign that a redirect is under way, so pressing again does
  // not start a second one. Without an information text there is no redirect at all.
  if (informationText == nullptr || informationText->gameObject().activeSelf()) return;
  // Every button of the play panel but the last (the return button) is dimmed.
  for (size_t i = 0; i + 1 < buttonsPlayMenu.size(); ++i) {
    // The loop bound is written as i + 1 < size because size() - 1 would wrap round on an empty
    // list. With four entries, 0 to 2 are dimmed; with one or none, nothing is.
    if (runtime::Text* label = TextUnder(&buttonsPlayMenu[i]->gameObject())) {
      label->color = label->color.WithAlpha(0.45f);
    }
  }
  informationText->text = kRegisterFirst;
  StartRoutine(FadeInText(kInformationFadeSeconds, *informationText));
  StartRoutine(
      ShowInformationText(kRegisterFirst, "Redirigiendo al menú Perfil...", kProfileScene));
}

// Shared by the three tournament panels: the stored tournament state goes back to 0 each time one
// of them is closed with the return button.
void MenuMainManager::LeaveTournamentPanel(GameObject& panel) {
  playerProfile->myTournamentState = 0;
  playerProfile->SaveMyTournamentState();
  panel.SetActive(false);
}

// Goes back one layer per call. The loading screen is tested first and ends the call; otherwise
// the first active tournament panel is closed, and only when there is none does the play panel
// give way to the main one.
void MenuMainManager::ButtonReturn() {
  Play(clipButtonOut);
  // Step 1. An online search's loading screen goes away, and the search stops with it.
  if (loadingScreen != nullptr && loadingScreen->activeSelf()) {
    // Cleared along with hiding the screen, so a loading screen opened later for a tournament
    // message is not overwritten by the search's texts in Update.
    searchShown_ = false;
    if (online::OnlineSession* session = online::OnlineSession::Of(runtime())) {
      session->Disconnect();
    }
    for (runtime::Text* text : {loadingScreenText, loadingScreenTimerText}) {
      if (text != nullptr) text->color = buttonColor.WithAlpha(1);
    }
    loadingScreen->SetActive(false);
    return;
  }
  // Step 2.
  if (informationText != nullptr && informationText->gameObject().activeSelf()) {
    fadingText = true;
    StartRoutine(FadeOutText(kInformationFadeSeconds, *informationText));
  }
  if (tournamentPlayMenu != nullptr && tournamentPlayMenu->activeSelf()) {
    LeaveTournamentPanel(*tournamentPlayMenu);
    if (returnButton != nullptr) returnButton->gameObject().SetActive(true);
  } else if (tournamentInfoMenu != nullptr && tournamentInfoMenu->activeSelf()) {
    LeaveTournamentPanel(*tournamentInfoMenu);
    if (returnButton != nullptr) returnButton->gameObject().SetActive(true);
  } else if (tournamentMenu != nullptr && tournamentMenu->activeSelf()) {
    LeaveTournamentPanel(*tournamentMenu);
  } else {
    // The first button is also the first to appear, so it tells whether the play panel has begun
    // to show its buttons.
    if (!buttonsPlayMenu.empty() && buttonsPlayMenu.front()->gameObject().activeSelf()) {
      DisableButtons(buttonsPlayMenu);
    }
    if (playMenu != nullptr) playMenu->SetActive(false);
    if (mainMenu != nullptr) mainMenu->SetActive(true);
    // Comes after the main panel is active, for its buttons are skipped under a hidden parent. It
    // also stops a play panel appearance still running.
    EnableMain();
  }
}

// The two buttons are swapped first, then ButtonReturn finds the loading screen active, ends the
// search and returns early. The player is therefore left on the play panel, not the main one.
void MenuMainManager::ButtonCancel() {
  if (cancelButton != nullptr) cancelButton->gameObject().SetActive(false);
  if (returnButton != nullptr) returnButton->gameObject().SetActive(true);
  ButtonReturn();
}

// The information text --------------------------------------------------------------------------

Routine MenuMainManager::ShowInformationText(std::string text, std::string nextSceneText,
                                             std::string nextScene) {
  // Step 1. The play panel stops taking presses while the message is read.
  for (Button* button : buttonsPlayMenu) {
    button->interactable = false;
    // A disabled button shows its disabled picture, so this makes the whole panel look pressed
    // while the message is read.
    button->disabledSprite = button->pressedSprite;
    button->Update();
  }
  // The strings are parameters by value, so they live in the routine across both waits. The player
  // leaves after 2.5 + 1.5 = 4 seconds in all.
  co_await WaitSeconds{kInformationReadSeconds};
  // Step 2.
  if (informationText != nullptr) {
    // An empty second text keeps the first message up for the whole time, as the redirect to the
    // help does.
    informationText->text = nextSceneText.empty() ? text : nextSceneText;
  }
  co_await WaitSeconds{kSecondTextSeconds};
  // Step 3.
  Play(clipButtonIn);
  playerProfile->menuState = 0;
  playerProfile->SaveMenuStateData();
  Leave(nextScene);
}

// The opponent's level -----------------------------------------------------------------------

std::string MenuMainManager::OpponentLevelLabel(int32_t storedLevel) {
  // A stored number that matches no level is shown as FACIL, the same fallback ButtonOpponentLevel
  // uses, so label and next press agree.
  const OpponentLevel level = LevelFromStored(storedLevel).value_or(OpponentLevel::FACIL);
  return "Rival: " + std::string(LevelName(level));
}

void MenuMainManager::ShowOpponentLevel() {
  if (playerProfile == nullptr) return;
  if (runtime::Text* label = TextUnder(runtime().Find("Boton_Rival"))) {
    label->text = OpponentLevelLabel(playerProfile->opponentLevel);
  }
}

void MenuMainManager::ButtonOpponentLevel() {
  Play(clipButtonIn);
  const OpponentLevel level =
      LevelFromStored(playerProfile->opponentLevel).value_or(OpponentLevel::FACIL);
  // The remainder closes the cycle: 0 gives 1, 1 gives 2, and 2 gives 3 % 3 = 0. The label is
  // redrawn from the profile afterwards, so it shows what was stored.
  playerProfile->opponentLevel = (static_cast<int32_t>(level) + 1) % 3;
  playerProfile->SaveData();
  ShowOpponentLevel();
}

}  // namespace truco::menus
