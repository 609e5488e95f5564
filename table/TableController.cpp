/*
 * Runs one hand of truco on the table screen. SetUpTable caches the scene's objects, and
 * FixedUpdate then reads the match state on each physics step, keeps the turn clock and lets the
 * seats act. A button press or dropped card ends in SeatMove, which applies the move and runs the
 * flow step on the same state that the panels, the drag controller and the speech bubbles read.
 * LoadProfileAndMatch must come before SetUpTable, which uses the profile objects and the deck.
 * The next hand is a fresh load of the scene, so the flags that mark the end of a hand or match
 * are set here and not cleared.
 */
#include "table/TableController.h"

#include <algorithm>

#include "engine/LegalActions.h"
#include "engine/Log.h"
#include "engine/Rules.h"
#include "engine/support/DeckLoader.h"
#include "menus/CoverFades.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "runtime/Settings.h"
#include "table/GameMessagesHandler.h"

using Constants::Truco::EnvidoState;
using Constants::Truco::FlorState;
using Constants::Truco::TrucoState;
using truco::runtime::GameObject;

TableController::Demo TableController::demo;

namespace {
// Null means that new tables use the shared match state. Being thread_local, a state put here by
// one thread is not seen by tables opened on another.
thread_local GameData* scopedMatchState = nullptr;
}  // namespace

// Gives a reference, so whoever receives it works on the chosen state itself. An overriding state
// must therefore outlive any reference taken from here, even after its scope has ended.
GameData& truco::table::MatchStateForNewTable() {
  return scopedMatchState != nullptr ? *scopedMatchState : truco::SharedGameData();
}

// Remembers the pointer it replaces, so scopes can be nested: with A outside and B inside, new
// tables get B, then A once B's scope ends, then the shared state. This holds only if scopes end
// in the reverse order of their creation, on the thread that made them.
truco::table::ScopedMatchState::ScopedMatchState(GameData& state) : previous_(scopedMatchState) {
  scopedMatchState = &state;
}

truco::table::ScopedMatchState::~ScopedMatchState() {
  scopedMatchState = previous_;
}

namespace {

using Player = Constants::Truco::Player;

constexpr double kStartAnimationSeconds = 0.7;
constexpr float kExitFadeInSeconds = 1.0f;
constexpr float kNextHandFadeInSeconds = 0.35f;
constexpr float kUncoverSeconds = 0.5f;
constexpr float kEndImageFadeSeconds = 0.5f;
constexpr float kEndTextFadeSeconds = 0.75f;
constexpr float kGreyScreenFadeSeconds = 1.0f;
constexpr float kDimmedAlpha = 0.7f;
constexpr float kReminderEverySeconds = 5.0f;
// Shorter than the 2.34 s after which the winning envido or flor cards are shown, so the bubble
// routine's wait ends before the cards appear.
constexpr float kCardsOnTableSeconds = 1.35f;

// A tag that no object carries gives an empty list, so a screen lacking a panel still sets up.
// Callers must check the size before indexing.
template <class T>
std::vector<T*> ComponentsUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  GameObject* holder = runtime.FindWithTag(tag);
  return holder == nullptr ? std::vector<T*>{} : holder->GetComponentsInChildren<T>(true);
}

std::vector<GameObject*> ButtonsUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  std::vector<GameObject*> buttons;
  for (auto* button : ComponentsUnder<truco::runtime::Button>(runtime, tag)) {
    buttons.push_back(&button->gameObject());
  }
  return buttons;
}

GameObject* FirstButtonUnder(truco::runtime::Runtime& runtime, const std::string& tag) {
  std::vector<GameObject*> buttons = ButtonsUnder(runtime, tag);
  return buttons.empty() ? nullptr : buttons.front();
}

// Accepts null, so a tag lookup can be passed straight in. The result may be null too, and each
// later use of an animator has to allow for that.
truco::runtime::Animator* AnimatorOf(GameObject* object) {
  return object == nullptr ? nullptr
                           : object->GetComponentInChildren<truco::runtime::Animator>(true);
}

}  // namespace

// Makes methods callable by their text name, which the delayed Behaviour::Invoke calls below
// depend on. A method renamed or added for such a call needs its entry here as well, because the
// compiler does not check the strings.
void TableController::BindMethods() {
  const std::pair<const char*, void (TableController::*)()> methods[] = {
      {"ButtonMenuEnvido", &TableController::ButtonMenuEnvido},
      {"ButtonEnvido", &TableController::ButtonEnvido},
      {"ButtonRealEnvido", &TableController::ButtonRealEnvido},
      {"ButtonFaltaEnvido", &TableController::ButtonFaltaEnvido},
      {"ButtonTruco", &TableController::ButtonTruco},
      {"ButtonReruco", &TableController::ButtonReruco},
      {"ButtonValeCuatro", &TableController::ButtonValeCuatro},
      {"ButtonFlor", &TableController::ButtonFlor},
      {"ButtonMenuQuiero", &TableController::ButtonMenuQuiero},
      {"ButtonQuiero", &TableController::ButtonQuiero},
      {"ButtonNoQuiero", &TableController::ButtonNoQuiero},
      {"ButtonMazo", &TableController::ButtonMazo},
      {"ShowMessagePanel", &TableController::ShowMessagePanel},
      {"ShowQuitButton", &TableController::ShowQuitButton},
      {"ShowFlorButton", &TableController::ShowFlorButton},
      {"ShowCardsByRank", &TableController::ShowCardsByRank},
      {"ExitGameButton", &TableController::ExitGameButton},
      {"AskExitGame", &TableController::AskExitGame},
      {"ConfirmExitGame", &TableController::ConfirmExitGame},
      {"CancelExitGame", &TableController::CancelExitGame},
      {"ButtonNextHand", &TableController::ButtonNextHand},
      {"UpdateGameState", &TableController::UpdateGameState},
      {"UpdatePanelButtons", &TableController::UpdatePanelButtons},
      {"ShowEndHandObjects", &TableController::ShowEndHandObjects},
      {"ShowEnvidoWinnerCards", &TableController::ShowEnvidoWinnerCards},
      {"ShowFlorWinnerCards", &TableController::ShowFlorWinnerCards},
      {"EnableGreyScreen", &TableController::EnableGreyScreen},
      {"EnableEndMatchImage", &TableController::EnableEndMatchImage},
      {"ShowEndGameScore", &TableController::ShowEndGameScore},
      {"EnableEndMatchButton", &TableController::EnableEndMatchButton},
  };
  for (const auto& [name, method] : methods) {
    // The init-capture copies the member pointer into the closure, so nothing in it refers to the
    // local array, which is gone when the name is called later.
    RegisterMethod(name, [this, method = method] { (this->*method)(); });
  }
}

void TableController::PlaySound(const std::string& clip) {
  if (audioGameManager != nullptr) {
    audioGameManager->PlayOneShot(clip);
  } else {
    runtime().PlayOneShot(clip, 1.0f);
  }
}

// --- Screen set-up ----------------------------------------------------------------------------

void TableController::LoadProfileAndMatch() {
  truco::runtime::Runtime& rt = runtime();
  audioGameManager = gameObject().GetComponent<truco::runtime::SoundSource>();
  // The result is empty when loading fails. A default object then takes its place, so later code
  // can dereference it without a test.
  playerProfileObjects = PlayerProfileObjects::Load(rt.resources().root());
  if (!playerProfileObjects) playerProfileObjects.emplace();
  if (playerProfileObjects->avatar.empty()) {
    // Both lists get an entry together, so index 0 exists in the colour list and in the
    // black-and-white one.
    playerProfileObjects->avatar.push_back("");
    playerProfileObjects->avatarBlancoYNegro.push_back("");
  }
  if (playerProfileObjects->points.empty()) playerProfileObjects->points.push_back(30);

  // A deck already present in the state is kept, since cards are handled as pointers and the dealt
  // hands may point into it.
  if (!gameState.trucoDeck()) gameState.SetTrucoDeck(truco::LoadDeck("TrucoDeck"));
  // A table opened with no match in course starts one the way the main menu does.
  playerProfile = &PlayerProfile::Instance(rt);
  // With a match in course nothing is reset, which is how the score survives from hand to hand
  // although the scene is loaded anew for each.
  if (!gameState.matchOnCourse) {
    gameState.MatchInitialization(0, playerProfileObjects->PointsAt(playerProfile->pointsIndx),
                                  playerProfile->flor, 120.0f);
  }
}

void TableController::SetUpTable() {
  truco::runtime::Runtime& rt = runtime();
  // NO_ONE makes the first FixedUpdate that finds a seat named see a change and start its clock
  // from zero.
  lastPlayerPlayed = lastPlayerAnswered = Player::NO_ONE;
  localSeat.maxTimeToPlay = maxTimeToPlay;
  // Steps 1 and 2 (the seats and their names, the deal) are the concrete controller's.

  // Step 3. Cards.
  deck = rt.FindWithTag("Deck");
  myCards = rt.FindGameObjectsWithTag("Draggable");
  enemyCards = rt.FindGameObjectsWithTag("EnemyCard");
  const CardList& mine = gameState.CardsOf(playerNumber);
  // Stops at the shorter of the two lists, so a hand with fewer cards than the scene has places
  // leaves the remaining pictures untouched.
  for (size_t index = 0; index < myCards.size() && index < mine.size(); ++index) {
    if (Picture* face = truco::table::FacePicture(myCards[index])) {
      face->sprite = truco::table::CardSprite(mine[index]->image);
    }
  }
  const CardList& theirs = gameState.CardsOf(Constants::Truco::Opponent(playerNumber));
  for (size_t index = 0; index < enemyCards.size() && index < theirs.size(); ++index) {
    // The face-down object carries its card's name so that HideEnemyCard can find it later by
    // comparing names.
    enemyCards[index]->SetName(theirs[index]->name);
  }
  enemyPlayedCard = rt.FindWithTag("EnemyPlayedCard");
  enemyPlayedCards = enemyPlayedCard ? enemyPlayedCard->Children() : std::vector<GameObject*>{};
  // A slot's active flag doubles as the sign that a card lies in it: HideShownEnemyCards treats an
  // active slot as a shown card. All must therefore start inactive.
  for (GameObject* slot : enemyPlayedCards) slot->SetActive(false);

  // Step 4. Drag.
  isDragDestination = [this](GameObject& card) { return IsDragDestination(card); };
  // Both closures hold this table's address, so the drag controller may call them only while the
  // table exists.
  validDragAction = [this](GameObject& card) { ValidDragAction(card); };
  dragController = nullptr;
  // The visitor returns false once a controller is found, which ends the walk. Going on would
  // overwrite the pointer with the null of the next object.
  rt.VisitAll(true, [&](const GameObject& object) {
    dragController = object.GetComponent<DragInputController>();
    return dragController == nullptr;
  });
  messagesHandler = nullptr;
  rt.VisitAll(true, [&](const GameObject& object) {
    messagesHandler = object.GetComponent<GameMessagesHandler>();
    return messagesHandler == nullptr;
  });
  if (dragController != nullptr) {
    dragController->_gameState = &gameState;
    dragController->playerNumber = playerNumber;
    dragController->isDragDestination = isDragDestination;
    dragController->validDragAction = validDragAction;
  } else {
    truco::log::Line("Drag no encontrado");
  }

  // Step 5. Top panel.
  playerText = ComponentsUnder<Text>(rt, "Panel_Top");
  std::vector<Picture*> topPictures = ComponentsUnder<Picture>(rt, "Panel_Top");
  lightPlaying.clear();
  playerAvatar.clear();
  // The pictures are told apart by position alone, so their order in the scene matters. With seven
  // of them, 3 to 6 go to lightPlaying and 1, 2, 5 and 6 to playerAvatar; 5 and 6 are in both
  // lists and 0 is in neither.
  for (size_t index = 0; index < topPictures.size(); ++index) {
    if (index >= 3) lightPlaying.push_back(topPictures[index]);
    if (index == 1 || index == 2 || index > 4) playerAvatar.push_back(topPictures[index]);
  }
  UpdateStaticTopPanel();

  // Step 6.
  playedCardFather = rt.FindWithTag("PlayedCards");
  panelEnvido = rt.FindWithTag("Panel_Envido");
  panelQuiero = rt.FindWithTag("Panel_Quiero");
  endMatchImage = ComponentsUnder<Picture>(rt, "EndMatchObjects");
  endMatchText = ComponentsUnder<Text>(rt, "EndMatchObjects");
  endMatchButton = FirstButtonUnder(rt, "EndMatchObjects");

  // Step 7.
  GameObject* endHand = rt.FindWithTag("End_Hand");
  endHandText = endHand ? endHand->GetComponentInChildren<Text>(true) : nullptr;
  endHandImage = endHand ? endHand->GetComponentInChildren<Picture>(true) : nullptr;
  if (endHandText) {
    endHandText->SetAlpha(0);
    endHandText->gameObject().SetActive(false);
  }
  if (endHandImage) endHandImage->gameObject().SetActive(false);
  endHandSummary = nullptr;
  if (endHand) {
    for (Text* text : endHand->GetComponentsInChildren<Text>(true)) {
      // Picked by name because endHandText above is simply the first text found under the same
      // holder.
      if (text->gameObject().name() == "Resumen_Fin_Mano") endHandSummary = text;
    }
  }
  if (endHandSummary) {
    endHandSummary->SetAlpha(0);
    endHandSummary->gameObject().SetActive(false);
  }
  // Kept now because the scores change during the hand; the end-of-hand summary compares them with
  // the final ones.
  handStartScore1_ = gameState.player1Score;
  handStartScore2_ = gameState.player2Score;

  quitQuestion = rt.Find("Panel_Abandonar");
  conversationTitle_ = rt.Find("Charla_Titulo");
  conversationClose_ = rt.Find("Boton_Cerrar_Charla");
  if (quitQuestion) quitQuestion->SetActive(false);

  // Step 8.
  exitGameImage = truco::menus::FindCover(rt);
  if (exitGameImage && uncoverOnStart) {
    StartRoutine(truco::menus::FadeOutExitImage(kUncoverSeconds, *exitGameImage));
  }

  // Step 9.
  for (size_t index = 0; index + 1 < endMatchImage.size(); ++index) {
    // The last entry of each list is left as it is. Writing index + 1 < size() keeps an empty list
    // out of the loop, where size() - 1 would wrap round to a huge unsigned number.
    endMatchImage[index]->gameObject().SetActive(false);
  }
  for (size_t index = 0; index + 1 < endMatchText.size(); ++index) {
    endMatchText[index]->gameObject().SetActive(false);
  }

  // Step 10.
  quieroNoQuieroButtons = ButtonsUnder(rt, "QuieroNoQuiero_Buttons");
  // The button lists are filled before step 12 moves some of the buttons to other parents, since
  // ButtonsUnder looks beneath a tagged parent. Later code addresses the buttons by their place in
  // these lists, which the move does not alter.
  trucoButtons = ButtonsUnder(rt, "Truco_Buttons");
  envidoButtons = ButtonsUnder(rt, "Envido_Buttons");
  mazoButton = FirstButtonUnder(rt, "Mazo_Button");
  quitButton = rt.FindWithTag("Quit_Button");
  florButton = rt.FindWithTag("Flor_Button");
  if (florButton) florButton->SetActive(false);
  UpdateQuieroAndNoQuieroButtons();
  UpdateTrucoButtons();
  UpdateMazoButton();

  // Step 11. Animators.
  animQuitButton = AnimatorOf(quitButton);
  animPanelEnvido = AnimatorOf(panelEnvido);
  animPanelQuiero = AnimatorOf(panelQuiero);
  animEndMatchButton = AnimatorOf(endMatchButton);
  std::vector<Animator*> messageAnimators = ComponentsUnder<Animator>(rt, "Panel_Messages");
  // Also told apart by order: the first animator opens and closes the conversation, the second
  // makes the other side's text stir as a reminder.
  animShowMessage = messageAnimators.size() > 0 ? messageAnimators[0] : nullptr;
  animEnemyText = messageAnimators.size() > 1 ? messageAnimators[1] : nullptr;
  animStart = AnimatorOf(rt.FindWithTag("Player"));
  animNextHandButton = endHand ? AnimatorOf(FirstButtonUnder(rt, "End_Hand")) : nullptr;
  animFlorButton = florButton ? florButton->GetComponent<Animator>() : nullptr;

  // Step 12. The panels take their buttons.
  for (size_t index = 1; index <= 4 && index < envidoButtons.size(); ++index) {
    // Entries 1 to 4 go into the panel that slides in, while entry 0 keeps its old parent. A
    // shorter list just moves fewer.
    if (panelEnvido) envidoButtons[index]->SetParent(panelEnvido, false);
  }
  for (size_t index : {3u, 4u}) {
    if (panelQuiero && index < trucoButtons.size())
      trucoButtons[index]->SetParent(panelQuiero, false);
  }
  for (size_t index : {2u, 3u}) {
    if (panelQuiero && index < quieroNoQuieroButtons.size()) {
      quieroNoQuieroButtons[index]->SetParent(panelQuiero, false);
    }
  }
  UpdateEnvidoButtons();

  // Step 13. Start animation.
  if (animStart) {
    animStart->SetTrigger("ShowTime");
    // A local copy lets the delayed call capture the animator alone and not the whole controller.
    Animator* start = animStart;
    gameObject().runner().Invoke([start] { start->SetEnabled(false); }, kStartAnimationSeconds);
  }

  // Steps 14 and 15. Flor, score, avatars and deck.
  ShowDealtHand();

  // Step 16. The rules' diagnostic lines are not written during play.
  wasLogEnabled_ = truco::log::Enabled();
  // The earlier setting has been saved just above, so OnDestroy can restore it. Until then the log
  // lines in this class, such as the one for an expired turn, are switched off too.
  truco::log::SetEnabled(false);

  // Step 17.
  StartRoutine(prevGameState.CopyGameData(gameState, 0));
}

// The log switch is not owned by this table, so leaving it off would silence the screens that
// follow.
void TableController::OnDestroy() {
  DemoReportEndedHand();
  truco::log::SetEnabled(wasLogEnabled_);
}

// --- Per physics step -------------------------------------------------------------------------

void TableController::Update() {
  if (runtime().input().GetKeyDown(truco::runtime::Key::Escape)) BackKey();
}

// One press undoes one thing, the topmost first. The quit question is tested before the quit menu
// because it is opened from there, and cancelling it closes both. Only with nothing open does the
// key ask to leave.
void TableController::BackKey() {
  // Once the exit is under way further presses are ignored, otherwise a second one during the fade
  // would start another exit. While the question is merely on show the flag stays false, so the
  // key can still cancel it.
  if (leaving_) return;
  if (quitQuestion != nullptr && quitQuestion->activeSelf()) {
    CancelExitGame();
  } else if (truco::table::PanelIsIn(animPanelEnvido)) {
    ButtonMenuEnvido();
  } else if (truco::table::PanelIsIn(animPanelQuiero)) {
    ButtonMenuQuiero();
  } else if (truco::table::PanelIsIn(animShowMessage)) {
    ShowMessagePanel();
  } else if (animQuitButton != nullptr && animQuitButton->GetBool("ButtonIsIn")) {
    ShowQuitButton();
  } else {
    // With the match over there is nothing to abandon: the question's path leaves at once.
    leaving_ = quitQuestion == nullptr || !gameState.matchOnCourse;
    AskExitGame();
  }
}

// The order of the steps matters. A finished match is dealt with before a finished hand, and both
// return early, so no seat is offered a turn after either. The clock is brought up to date before
// the seats receive it.
void TableController::FixedUpdate() {
  if (demo.enabled) DemoStep();
  ShowConversationHeader();  // the panel may also close at the end of the hand
  GameData& gs = gameState;
  // Step 1.
  if (!gs.matchOnCourse) {
    EndOfMatchStaging();
    return;
  }
  // Step 2.
  if (gs.playerPlay != lastPlayerPlayed || gs.playerMustAnswer != lastPlayerAnswered) {
    // A clock belongs to one pairing of the seat to play and the seat to answer. A change in
    // either, such as a truco called in mid-turn, gives the new pairing the full time.
    timer = 0;
    lastPlayerPlayed = gs.playerPlay;
    lastPlayerAnswered = gs.playerMustAnswer;
  }
  // Step 3.
  UpdateGameScore();
  UpdateAvatar();
  // Holds the clock while the local player has the quit menu or question open, but only on a local
  // turn: opening the menu must not stop the other seat's time.
  const bool localClockHeld =
      menuHoldsLocalClock && LocalMenuOpen() &&
      (gs.playerPlay == playerNumber || gs.playerMustAnswer == playerNumber);
  if (!localClockHeld) timer += runtime().time().deltaTime;
  // Step 4.
  if (!gs.gameOnCourse) {
    EndOfHandStaging();
    return;
  }
  // Step 5.
  UpdateTimeBar();
  const Player otherSeat = Constants::Truco::Opponent(playerNumber);
  // Both flags are fixed before any seat acts. A turn handed over by the local move in step 6 is
  // therefore taken up on the next physics step, after step 2 has restarted the clock. One seat
  // may be due to play while the other must answer, so steps 6 and 7 are tested separately.
  const bool localTurn = gs.playerPlay == playerNumber || gs.playerMustAnswer == playerNumber;
  const bool otherTurn = gs.playerPlay == otherSeat || gs.playerMustAnswer == otherSeat;
  // Step 6. The local seat's turn: the reminder to answer every 5 s, and its clock.
  if (localTurn) {
    // Starting from nextAnimTime 4, the text stirs just after 4 s and the mark moves to 9. When 9
    // s pass, the first step only clears TextIsAnim and the following one triggers again, moving
    // the mark to 14.
    if (gs.playerMustAnswer == playerNumber && timer > nextAnimTime && animEnemyText != nullptr) {
      if (!animEnemyText->GetBool("TextIsAnim")) {
        animEnemyText->SetTrigger("EnemyTextAnim");
        animEnemyText->SetBool("TextIsAnim", true);
        nextAnimTime += kReminderEverySeconds;
      } else {
        animEnemyText->SetBool("TextIsAnim", false);
      }
    }
    if (GameMessagesHandler* messages = Messages()) messages->ShowPendingEnvido(gs, playerNumber);
    localSeat.maxTimeToPlay = maxTimeToPlay;
    localSeat.OnTurn(*this, playerNumber, timer);
  }
  // Step 7. The other seat's turn: whoever sits there may act.
  if (otherTurn) {
    // With nobody seated opposite, this step does nothing and the other seat's time runs on
    // without a check here.
    if (opponentSeat != nullptr) opponentSeat->OnTurn(*this, otherSeat, timer);
  } else if (!localTurn) {
    // Step 8. Nobody's turn.
    if (animEnemyText != nullptr) {
      animEnemyText->SetBool("TextIsAnim", false);
      animEnemyText->ResetTrigger("EnemyTextAnim");
    }
    // The first reminder comes after 4 s, sooner than the 5 s between later ones.
    nextAnimTime = 4;
    if (gs.gameOnCourse) timer = 0;
  }
}

bool TableController::ShownEnvidoOrFlor() const {
  // An accepted envido is told by its state: a seat's envido may be worth 0.
  return (gameState.envidoWinner != Player::NO_ONE && truco::EnvidoWasAccepted(gameState)) ||
         gameState.florWinner != Player::NO_ONE;
}

// Called on each physics step once the hand is over, so the flag at the top lets the staging be
// scheduled a single time. The pieces then arrive through delayed calls by name.
void TableController::EndOfHandStaging() {
  if (isShowingEndHandObjects) return;
  isShowingEndHandObjects = true;
  truco::log::Line("Puntos P1: ", gameState.player1Score,
                   " || Puntos P2: ", gameState.player2Score);
  EndGameButtons();
  // Nobody is on the clock any more: the last turn's bar goes out.
  UIGameManager::TurnOffTimeBar(lightPlaying);
  // When an accepted envido or a flor has to be proved, the winner's cards come at 2.34 s and the
  // summary waits until 4.05 s to leave time to see them. Otherwise, or when the opponent has
  // left, the summary itself comes at 2.34 s.
  if (!OpponentLeft() && ShownEnvidoOrFlor()) {
    if (GameMessagesHandler* messages = Messages()) {
      StartRoutine(messages->MyCardsOnTable(gameState, actionCaller, kCardsOnTableSeconds));
    }
    Behaviour::Invoke("ShowEndHandObjects", 4.05);
    Behaviour::Invoke(
        gameState.envidoWinner != Player::NO_ONE ? "ShowEnvidoWinnerCards" : "ShowFlorWinnerCards",
        2.34);
  } else {
    Behaviour::Invoke("ShowEndHandObjects", 2.34);
  }
}

// Has two independent parts, each with its own flag: the match result, and the showing of the
// winning cards when the match ended before the hand's own staging could do it.
void TableController::EndOfMatchStaging() {
  GameData& gs = gameState;
  if (!isShowingEndMatchObjects) {
    isShowingEndMatchObjects = true;
    // With no seat named, the drag callbacks refuse cards, as both require playerPlay to be the
    // local seat.
    gs.playerPlay = gs.playerMustAnswer = Player::NO_ONE;
    UpdateGameScore();
    EndGameButtons();
    Behaviour::Invoke("EnableGreyScreen", ShownEnvidoOrFlor() ? 4.5 : 0.54);
    if (playerProfile != nullptr) {
      runtime().settings().SetString(
          playerProfile->myTournamentState != 0 ? "TournamentRoomName" : "MultiplayerRoomName", "");
    }
    const std::string clip =
        gs.ScoreOf(playerNumber) > gs.ScoreOf(Constants::Truco::Opponent(playerNumber))
            ? clipWinGame
            : clipLoseGame;
    // Must be read before the block below sets isShowingEndHandObjects. A flor always delays the
    // result. An accepted envido does so only if the hand's staging has not run, since its cards
    // are then still to be shown.
    const bool late = gs.florWinner != Player::NO_ONE ||
                      (!isShowingEndHandObjects && gs.envidoWinner != Player::NO_ONE &&
                       truco::EnvidoWasAccepted(gs));
    // In the late case the result comes at 5.59 s, well after the cards shown at 2.34 s, and the
    // button follows at 6.03 s. Without cards to wait for, the times are 1.71 s and 2.25 s.
    const double showAt = late ? 5.59 : 1.71;
    const double buttonAt = late ? 6.03 : 2.25;
    Behaviour::Invoke("EnableEndMatchImage", showAt);
    Behaviour::Invoke("ShowEndGameScore", showAt);
    gameObject().runner().Invoke([this, clip] { PlaySound(clip); }, showAt);
    Behaviour::Invoke("EnableEndMatchButton", buttonAt);
    OnMatchOver();
  }
  // Reached when the match ends in the middle of a hand, for instance on envido points, because
  // FixedUpdate then returns before EndOfHandStaging. No end-of-hand objects are scheduled, as
  // there is no next hand to offer.
  if (!isShowingEndHandObjects) {
    isShowingEndHandObjects = true;
    if (ShownEnvidoOrFlor()) {
      if (GameMessagesHandler* messages = Messages()) {
        StartRoutine(messages->MyCardsOnTable(gs, actionCaller, kCardsOnTableSeconds));
      }
      Behaviour::Invoke(
          gs.envidoWinner != Player::NO_ONE ? "ShowEnvidoWinnerCards" : "ShowFlorWinnerCards",
          2.34);
    }
  }
}

// --- Button handlers --------------------------------------------------------------------------

void TableController::ButtonMenuEnvido() {
  PlaySound(clipOpenMenu);
  UIGameManager::ButtonMenuEnvido(envidoButtons, animPanelEnvido, animPanelQuiero);
  UpdatePanelButtons();
}

// As in the other call buttons, the UIGameManager function handles the panels and hands back the
// move, if there is one; LocalPress then decides whether it reaches the match state.
void TableController::ButtonEnvido() {
  PlaySound(clipICall);
  LocalPress(UIGameManager::ButtonEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido));
}

void TableController::ButtonRealEnvido() {
  PlaySound(clipICall);
  LocalPress(
      UIGameManager::ButtonRealEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido));
}

void TableController::ButtonFaltaEnvido() {
  PlaySound(clipICall);
  LocalPress(
      UIGameManager::ButtonFaltaEnvido(gameState, playerNumber, envidoButtons, animPanelEnvido));
}

void TableController::ButtonTruco() {
  // When the raise sits among the answers, this press only opens or closes that panel and makes no
  // call. The raise itself is then chosen inside it.
  if (UIGameManager::RaiseIsInTheAnswerPanel(gameState, playerNumber, animPanelQuiero)) {
    ButtonMenuQuiero();
    return;
  }
  PlaySound(clipICall);
  LocalPress(UIGameManager::ButtonTruco(gameState, playerNumber, trucoButtons, animPanelQuiero,
                                        animPanelEnvido));
}

void TableController::ButtonReruco() {
  if (UIGameManager::RaiseIsInTheAnswerPanel(gameState, playerNumber, animPanelQuiero)) {
    ButtonMenuQuiero();
    return;
  }
  PlaySound(clipICall);
  LocalPress(UIGameManager::ButtonReruco(gameState, playerNumber, trucoButtons, animPanelQuiero,
                                         animPanelEnvido));
}

void TableController::ButtonValeCuatro() {
  PlaySound(clipICall);
  LocalPress(UIGameManager::ButtonValeCuatro(gameState, playerNumber, trucoButtons, animPanelQuiero,
                                             animPanelEnvido));
}

void TableController::ButtonFlor() {
  PlaySound(clipICall);
  LocalPress(
      UIGameManager::ButtonFlor(gameState, animFlorButton, animPanelEnvido, animPanelQuiero));
}

void TableController::ButtonMenuQuiero() {
  PlaySound(clipOpenMenu);
  UIGameManager::ButtonMenuQuiero(quieroNoQuieroButtons, animPanelQuiero, animPanelEnvido);
  UpdatePanelButtons();
}

void TableController::ButtonQuiero() {
  PlaySound(clipQuiero);
  LocalPress(UIGameManager::ButtonQuiero(gameState, playerNumber, quieroNoQuieroButtons,
                                         animPanelEnvido, animPanelQuiero));
}

void TableController::ButtonNoQuiero() {
  PlaySound(clipNoQuiero);
  LocalPress(UIGameManager::ButtonNoQuiero(gameState, playerNumber, quieroNoQuieroButtons,
                                           animPanelEnvido, animPanelQuiero));
}

void TableController::ButtonMazo() {
  PlaySound(clipNoQuiero);
  LocalPress(UIGameManager::ButtonMazo(gameState, playerNumber));
}

void TableController::ShowMessagePanel() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowMessagePanel(animShowMessage);
  ShowConversationHeader();
}

void TableController::ShowQuitButton() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowQuitButton(animQuitButton);
}

void TableController::ShowFlorButton() {
  PlaySound(clipOpenMenu);
  UIGameManager::ShowFlorButton(animFlorButton);
}

void TableController::ShowCardsByRank() {
  UIGameManager::ShowCardsByRank(gameState, playedCardFather);
}

void TableController::ExitGameButton() {
  PlaySound(clipOpenMenu);
  // Put away first, so no move can be pressed while the cover fades in.
  EndGameButtons();
  if (exitGameImage == nullptr) {
    runtime().LoadScene("Menu_Main");
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  StartRoutine(
      truco::menus::FadeInExitImage(kExitFadeInSeconds, *exitGameImage, "Menu_Main", options));
}

// Runs on each physics step, so it touches the two objects only when their state differs from the
// panel's.
void TableController::ShowConversationHeader() {
  const bool open = truco::table::PanelIsIn(animShowMessage);
  for (GameObject* part : {conversationTitle_, conversationClose_}) {
    if (part != nullptr && part->activeSelf() != open) part->SetActive(open);
  }
}

bool TableController::LocalMenuOpen() const {
  return (animQuitButton != nullptr && animQuitButton->GetBool("ButtonIsIn")) ||
         (quitQuestion != nullptr && quitQuestion->activeSelf());
}

// Only a match in course is worth a question. Without the question panel, or with the match over,
// the exit begins at once.
void TableController::AskExitGame() {
  if (quitQuestion == nullptr || !gameState.matchOnCourse) {
    ExitGameButton();
    return;
  }
  PlaySound(clipOpenMenu);
  quitQuestion->SetActive(true);
}

// The flag goes up before QuitMatch so that the back key cannot reopen anything while the match is
// being abandoned.
void TableController::ConfirmExitGame() {
  leaving_ = true;
  if (quitQuestion) quitQuestion->SetActive(false);
  QuitMatch();
}

void TableController::CancelExitGame() {
  PlaySound(clipOpenMenu);
  if (quitQuestion) quitQuestion->SetActive(false);
  // The menu closes with the question.
  if (animQuitButton != nullptr && animQuitButton->GetBool("ButtonIsIn")) {
    // This call toggles the menu, hence the test of ButtonIsIn: with the menu already closed it
    // would open it.
    UIGameManager::ShowQuitButton(animQuitButton);
  }
}

// Loads this same scene again. The match state lives outside the scene, so score and match go on
// while every object of the table is built afresh.
void TableController::ButtonNextHand() {
  PlaySound(clipOpenMenu);
  if (exitGameImage == nullptr) {
    runtime().LoadScene(std::string(SceneName()));
    return;
  }
  exitGameImage->gameObject().SetActive(true);
  truco::menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  StartRoutine(truco::menus::FadeInExitImage(kNextHandFadeInSeconds, *exitGameImage,
                                             std::string(SceneName()), options));
}

// --- The flow step and the loop's moves --------------------------------------------------------

void TableController::GameFlowHandler() {
  truco::GameFlowHandler(gameState, prevGameState, *this);
}

// The state may have moved on between the drawing of a button and its press, so the move is
// checked again here. A refused move still runs the flow step, with nothing applied, and the
// panels are redrawn to match the present state.
void TableController::LocalPress(const std::optional<truco::Action>& move) {
  if (move && !LocalMoveAllowed(*move)) {
    truco::log::Line("Esa jugada ya no está disponible: ", truco::ActionName(*move));
    SeatMove(playerNumber, std::nullopt);  // the press makes no move
    UpdatePanelButtons();
    return;
  }
  SeatMove(playerNumber, move);
}

// The common way in for a move that has not yet been applied. An empty move skips the rules and
// still runs the flow step.
void TableController::SeatMove(Player seat, const std::optional<truco::Action>& move) {
  if (move) truco::ApplyAction(gameState, seat, *move);
  GameFlowHandler();
}

// For a seat whose move is already in the match state: applying it here would count it twice, so
// only the flow step runs.
void TableController::SeatMoved(Player /*seat*/) {
  GameFlowHandler();
}

void TableController::SeatTimedOut(Player seat) {
  truco::log::Line(seat == playerNumber ? "Expiró mi tiempo para jugar"
                                        : "Expiró el tiempo del otro jugador");
  PlaySound(clipNoQuiero);
  Rules::TimeOut(gameState, seat);
  // Step 2 of FixedUpdate restarts the clock only when a named seat changes. If the same seat is
  // still due after the time-out, it would otherwise expire again at once.
  timer = 0;
  GameFlowHandler();
  UpdatePanelButtons();
}

// Prefers the handler found in the scene at set-up and falls back on the current instance. It can
// still be null, so callers test it.
GameMessagesHandler* TableController::Messages() const {
  return messagesHandler != nullptr ? messagesHandler : GameMessagesHandler::Instance;
}

void TableController::SpeakMessages() {
  if (GameMessagesHandler* messages = Messages()) {
    messages->GameMessagesManager(gameState, prevGameState, playerNumber);
  }
}

void TableController::UpdateGameState() {
  truco::UpdateGameState(gameState, Routines());
}

void TableController::Invoke(std::string_view method, float seconds) {
  // The qualified name is needed: a plain Invoke would call this method again without end.
  Behaviour::Invoke(method, seconds);
}

void TableController::UpdatePanelButtons() {
  // Between hands the buttons are put away and not refreshed, or the updates below could bring
  // some of them back.
  if (!gameState.gameOnCourse) {
    EndGameButtons();
    return;
  }
  UpdateQuieroAndNoQuieroButtons();
  UpdateTrucoButtons();
  UpdateMazoButton();
  UpdateEnvidoButtons();
  if (gameState.florIsActive) UpdateFlorButton();
}

// --- Methods called by name and forwards ------------------------------------------------------

void TableController::ShowEndHandObjects() {
  // This call was scheduled seconds earlier. If either side has reached the match target, the
  // match result takes the screen and nothing of the next hand is offered.
  if (gameState.player1Score >= gameState.maxScore ||
      gameState.player2Score >= gameState.maxScore) {
    return;
  }
  // Each part is tested on its own, so a repeated call neither restarts a running fade nor toggles
  // the button back out.
  if (endHandImage && !endHandImage->gameObject().activeSelf()) {
    endHandImage->gameObject().SetActive(true);
    StartRoutine(FadeInImage(kEndImageFadeSeconds, *endHandImage));
  }
  if (endHandText && !endHandText->gameObject().activeSelf()) {
    endHandText->gameObject().SetActive(true);
    StartRoutine(FadeInText(kEndTextFadeSeconds, *endHandText));
  }
  if (endHandSummary && !endHandSummary->gameObject().activeSelf()) {
    endHandSummary->text = UIGameManager::EndOfHandSummary(gameState, playerNumber,
                                                           handStartScore1_, handStartScore2_);
    endHandSummary->gameObject().SetActive(true);
    StartRoutine(FadeInText(kEndTextFadeSeconds, *endHandSummary));
  }
  if (animNextHandButton && !animNextHandButton->GetBool("ButtonIsIn")) {
    animNextHandButton->SetTrigger("ButtonIn");
    animNextHandButton->SetBool("ButtonIsIn", true);
  }
}

void TableController::ShowEnvidoWinnerCards() {
  UIGameManager::ShowEnvidoWinnerCards(gameState, playerNumber, myCards, enemyPlayedCards,
                                       playedCardFather);
  // Must follow the call above, which fills the slots that this one reads.
  HideShownEnemyCards();
}

void TableController::ShowFlorWinnerCards() {
  UIGameManager::ShowFlorWinnerCards(gameState, playerNumber, myCards, enemyPlayedCards,
                                     playedCardFather);
  HideShownEnemyCards();
}

void TableController::HideShownEnemyCards() {
  // A card of the other seat's hand shown face up on the table leaves its face-down place.
  for (GameObject* slot : enemyPlayedCards) {
    if (slot->activeSelf()) HideEnemyCard(truco::table::ShownCardImage(slot));
  }
}

// Relies on the names given to the face-down objects in SetUpTable. A card already hidden is
// hidden again without effect, and an unknown name matches nothing.
void TableController::HideEnemyCard(const std::string& cardName) {
  for (GameObject* faceDown : enemyCards) {
    if (faceDown->name() == cardName) faceDown->SetActive(false);
  }
}

void TableController::EnableGreyScreen() {
  if (endMatchImage.empty()) return;
  UIGameManager::EnableGreyScreen(endMatchImage[0]);
  StartRoutine(FadeInImage(kGreyScreenFadeSeconds, *endMatchImage[0]));
}

void TableController::EnableEndMatchImage() {
  // A solid panel under the result, so the score does not sit on the table's cards.
  if (GameObject* backing = runtime().Find("Fondo_Fin_Partido")) backing->SetActive(true);
  UIGameManager::EnableEndMatchImage(gameState, playerNumber, endMatchImage);
}

void TableController::ShowEndGameScore() {
  UIGameManager::ShowEndGameScore(gameState, playerNumber, endMatchText);
}

void TableController::EnableEndMatchButton() {
  UIGameManager::EnableEndMatchButton(animEndMatchButton);
}

// Dereferences playerProfileObjects, as UpdateAvatar does, so LoadProfileAndMatch must have filled
// it beforehand.
void TableController::UpdateStaticTopPanel() {
  UIGameManager::UpdateStaticTopPanel(gameState, playerNumber, *playerProfileObjects, playerText,
                                      playerAvatar);
}

void TableController::UpdateQuieroAndNoQuieroButtons() {
  UIGameManager::UpdateQuieroAndNoQuieroButtons(gameState, playerNumber, quieroNoQuieroButtons,
                                                animPanelQuiero);
}

void TableController::UpdateTrucoButtons() {
  UIGameManager::UpdateTrucoButtons(gameState, playerNumber, trucoButtons, animPanelQuiero);
}

void TableController::UpdateMazoButton() {
  UIGameManager::UpdateMazoButton(gameState, playerNumber, mazoButton);
}

void TableController::UpdateEnvidoButtons() {
  UIGameManager::UpdateEnvidoButtons(gameState, playerNumber, envidoButtons, animPanelEnvido);
}

void TableController::UpdateFlorButton() {
  UIGameManager::UpdateFlorButton(gameState, playerNumber, florButton, animFlorButton);
}

void TableController::UpdateGameScore() {
  UIGameManager::UpdateGameScore(gameState, playerNumber, playerText);
}

void TableController::UpdateAvatar() {
  UIGameManager::UpdateAvatar(gameState, playerNumber, *playerProfileObjects, playerAvatar);
}

void TableController::UpdateDeckPosition() {
  UIGameManager::UpdateDeckPosition(gameState, playerNumber, deck);
}

void TableController::UpdateTimeBar() {
  UIGameManager::UpdateTimeBar(gameState, playerNumber, lightPlaying, timer, maxTimeToPlay);
}

void TableController::UpdateEnemyCardsOnScreen() {
  UIGameManager::UpdateEnemyCardsOnScreen(gameState, playerNumber, playedCardFather,
                                          enemyPlayedCards);
}

void TableController::EndGameButtons() {
  UIGameManager::EndGameButtons(trucoButtons, envidoButtons, florButton, animPanelEnvido,
                                animPanelQuiero, animQuitButton, animShowMessage, animFlorButton,
                                quieroNoQuieroButtons, mazoButton);
}

// --- Drag callbacks ---------------------------------------------------------------------------

bool TableController::IsDragDestination(GameObject& card) const {
  const float height = runtime().screenSize().y;
  // The height test comes before the division and guards it. The card must lie above the lowest 30
  // per cent of the screen: at a height of 720, a card at y 300 gives about 0.42 and is accepted,
  // one at 200 gives about 0.28 and is not.
  return gameState.playerPlay == playerNumber && height > 0 && card.position().y / height > 0.3f;
}

void TableController::ValidDragAction(GameObject& card) {
  // Asked again at the drop, since the turn may have passed, by a time-out for example, while the
  // card was being dragged.
  if (gameState.playerPlay != playerNumber) return;
  // The card played is the one in hand whose face the dropped object shows. An object showing
  // none of them (a stale face) plays nothing: the drag controller sends it back to the hand.
  const std::string shown = truco::table::ShownCardImage(&card);
  const CardList& hand = gameState.CardsOf(playerNumber);
  const auto match = std::find_if(hand.begin(), hand.end(),
                                  [&](const Card* inHand) { return inHand->image == shown; });
  if (match == hand.end()) {
    truco::log::Line("La carta soltada no está en la mano: ", shown);
    return;
  }
  // Taken out of the iterator before the move is made, because the iterator points into the hand
  // and playing a card may change it.
  const Card* played = *match;
  // From here on myCards holds only the cards still in hand, and the object now belongs to the
  // table. This and the change of parent are done before SeatMove, so the flow step finds the
  // scene already in agreement with the play.
  myCards.erase(std::remove(myCards.begin(), myCards.end(), &card), myCards.end());
  card.SetTag("Played");
  if (playedCardFather) card.SetParent(playedCardFather);
  PlaySound(clipPlayCard);
  SeatMove(playerNumber, truco::Action::Play(played));
}

// --- Fades ------------------------------------------------------------------------------------

truco::Routine TableController::FadeInImage(float time, Picture& picture) {
  // A dimming overlay: it stops at about 0.7.
  picture.SetAlpha(0);
  // The time given is that of a full fade from 0 to 1, so stopping at 0.7 takes about 0.7 of it.
  // With 0.5 s and frames of 0.02 s, alpha grows by 0.04 a frame and the loop ends after 18 frames
  // at 0.72. The picture must outlive the routine, which holds only a reference.
  while (picture.alpha() < kDimmedAlpha) {
    co_await truco::NextFrame{};
    picture.SetAlpha(picture.alpha() + runtime().time().deltaTime / time);
  }
}

truco::Routine TableController::FadeInText(float time, Text& text) {
  text.SetAlpha(0);
  while (text.alpha() < 1.0f) {
    co_await truco::NextFrame{};
    // Capped at 1, as the last step rarely lands on it: with 0.75 s and frames of 0.02 s, the 38th
    // step would give about 1.013.
    text.SetAlpha(std::min(1.0f, text.alpha() + runtime().time().deltaTime / time));
  }
}

// Expects both hands to be dealt, because it works out each seat's flor from the cards themselves.
// It can be called again after a new deal to bring flor, score, avatars and deck into line.
void TableController::ShowDealtHand() {
  if (gameState.florIsActive) {
    gameState.player1Flor = Rules::Flor(gameState.player1Cards.span());
    gameState.player2Flor = Rules::Flor(gameState.player2Cards.span());
    UpdateFlorButton();
    const bool localFlor =
        playerNumber == Player::PLAYER_2 ? gameState.player2Flor : gameState.player1Flor;
    // Only the local seat's flor brings out the button; the other seat's is recorded in the state
    // and not hinted at here.
    if (localFlor) UIGameManager::ShowFlorButton(animFlorButton);
  }
  if (gameState.matchOnCourse) {
    UpdateGameScore();
    UpdateAvatar();
    UpdateDeckPosition();
  }
}
