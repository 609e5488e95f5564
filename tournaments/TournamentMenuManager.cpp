/*
 * Drives the tournament menu from the button that enters it to the search for an opponent. A load
 * is a chain: the available tournaments are requested, their answer fills the columns and requests
 * the player's states, and that second answer fills the rows, updates the local records and starts
 * the reveal, which announces changes one record at a time. The panels copy the chosen tournament
 * into selectedTournament, which the action buttons then use. Update runs the countdown and the
 * search display, and a finished countdown can start the chain again.
 */
#include "tournaments/TournamentMenuManager.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Routine.h"
#include "menus/CoverFades.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Animator.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "services/Commands.h"
#include "services/DTOs.h"
#include "services/ServicesConstants.h"
#include "services/SpanishDates.h"
#include "tools/concurrency/EngineThreadingObject.h"
#include "tools/rest/RestCommandExecutor.h"
#include "tournaments/SaveScript.h"
#include "tournaments/TournamentAnnouncements.h"
#include "tournaments/TournamentLocalData.h"
#include "tournaments/UserMetaTournamentDecoder.h"
#include "trivia/TriviaPlayerData.h"

namespace truco::tournaments {

using runtime::Button;
using runtime::GameObject;
using runtime::Text;
using Tools::REST::Commands::RestCommandExecutor;
using Tools::REST::Commands::Result;
namespace Commands = Services::Commands;

namespace {

std::shared_ptr<RestCommandExecutor> NewExecutor() {
  return std::make_shared<RestCommandExecutor>(Services::ServicesConstants::SERVICES_BASE_URI());
}

// The first object of that name in `root`'s subtree, shown or not.
GameObject* ObjectNamed(GameObject& root, const std::string& name) {
  GameObject* found = nullptr;
  root.VisitSubtree(true, [&](const GameObject& object) {
    if (object.name() == name) found = const_cast<GameObject*>(&object);
    // The walk goes on while nothing is found, so the first match ends it.
    return found == nullptr;
  });
  return found;
}

Text* TextNamed(GameObject& root, const std::string& name) {
  GameObject* found = ObjectNamed(root, name);
  return found == nullptr ? nullptr : found->GetComponent<Text>();
}

// Also shows the text's object and sets its opacity, so a text that was hidden or dimmed earlier
// comes back in full unless another alpha is passed. A missing text is skipped, which lets callers
// pass on failed lookups.
void SetText(Text* text, const std::string& value, float alpha = 1) {
  if (text == nullptr) return;
  text->text = value;
  text->color = text->color.WithAlpha(alpha);
  text->gameObject().SetActive(true);
}

}  // namespace

TournamentMenuManager::TournamentMenuManager() : executor(NewExecutor()), clock(LocalNow) {}

// A copy takes over the clock but gets its own executor. The other fields of this class start from
// their defaults, so the objects found by Awake have to be looked up again by the copy.
TournamentMenuManager::TournamentMenuManager(const TournamentMenuManager& other)
    : ComponentOf(other), executor(NewExecutor()), clock(other.clock) {}

TournamentMenuManager::~TournamentMenuManager() = default;

void TournamentMenuManager::BindMethods() {
  // The string is the key under which the handler is found, so it has to stay the same when the
  // C++ method is renamed.
  RegisterMethod("ButtonTournament", [this] { ButtonTournament(); });
  RegisterMethod("ButtonRefreshTournamentMenu", [this] { ButtonRefreshTournamentMenu(); });
  RegisterMethod("ButtonEnrollTournament", [this] { ButtonEnrollTournament(); });
  RegisterMethod("ButtonPlayTournament", [this] { ButtonPlayTournament(); });
  RegisterMethod("ButtonPreviousColumns", [this] { ButtonPreviousColumns(); });
  RegisterMethod("ButtonNextColumns", [this] { ButtonNextColumns(); });
  RegisterMethod("ButtonPreviousRows", [this] { ButtonPreviousRows(); });
  RegisterMethod("ButtonNextRows", [this] { ButtonNextRows(); });
}

void TournamentMenuManager::Awake() {
  runtime::Runtime& rt = runtime();
  // Done before anything else, and so before the first command can be executed.
  Tools::Concurrency::EngineThreadingComponent::EnsureCreated(rt);
  playerProfile = &PlayerProfile::Instance(rt);
  // The records and the save component are expected on this same object, while the screen parts
  // below are searched for in the whole scene. A failed search leaves null, which the later
  // methods test before use.
  tournamentLocalData = gameObject().GetComponent<TournamentLocalData>();
  saveScript = gameObject().GetComponent<SaveScript>();
  tournamentMenu = rt.FindWithTag("Tournament_Menu");
  tournamentInfoMenu = rt.FindWithTag("TournamentInfo_Menu");
  tournamentPlayMenu = rt.FindWithTag("TournamentPlay_Menu");
  loadingScreen = rt.Find("Pantalla_Carga");
  if (GameObject* object = rt.Find("Carga_Mensaje"))
    loadingScreenText = object->GetComponent<Text>();
  if (GameObject* object = rt.Find("Carga_Tiempo"))
    loadingScreenTimerText = object->GetComponent<Text>();
  if (GameObject* object = rt.Find("Boton_Volver")) returnButton = object->GetComponent<Button>();
  if (GameObject* object = rt.Find("Boton_Cancelar")) cancelButton = object->GetComponent<Button>();
  if (GameObject* audio = rt.Find("Audio_Menu")) {
    audioMainMenu = audio->GetComponent<runtime::SoundSource>();
  }
  columnTemplate = rt.Find("Plantilla_Columna");
  rowTemplate = rt.Find("Plantilla_Fila");
  avaliableTournamentsScrollView = rt.Find("Lista_Abiertos");
  myTournamentsScrollView = rt.Find("Lista_Mios");
  // The number in the object's name is the index into the arrays returned by EnrollPanelTexts and
  // BuildPlayPanel, so slot 0 is the name and slot 7 the prize in both panels.
  for (size_t i = 0; i < 8; ++i) {
    if (tournamentInfoMenu != nullptr) {
      tournamentInfoText[i] = TextNamed(*tournamentInfoMenu, "Info_Valor_" + std::to_string(i));
    }
    if (tournamentPlayMenu != nullptr) {
      tournamentPlayText[i] = TextNamed(*tournamentPlayMenu, "Jugar_Valor_" + std::to_string(i));
    }
  }
  if (GameObject* object = rt.Find("Boton_Inscribirme")) {
    buttonTournamentInfoMenu = object->GetComponent<Button>();
  }
  if (GameObject* object = rt.Find("Boton_Accion")) {
    buttonTournamentPlayMenu = object->GetComponent<Button>();
  }
  // Missing objects are reported but do not stop the menu: without a template or list no entries
  // are made, and without the records nothing is kept or announced.
  if (tournamentLocalData == nullptr || saveScript == nullptr || columnTemplate == nullptr ||
      rowTemplate == nullptr || avaliableTournamentsScrollView == nullptr ||
      myTournamentsScrollView == nullptr) {
    log::Line("TournamentMenu: faltan objetos del menú de torneos en la escena");
  }
  // The templates are only copied from and must not show up themselves; AddEntry switches each
  // copy on.
  for (GameObject* hidden : {columnTemplate, rowTemplate}) {
    if (hidden != nullptr) hidden->SetActive(false);
  }
}

void TournamentMenuManager::Play(const std::string& clip) const {
  if (audioMainMenu != nullptr) audioMainMenu->PlayOneShot(clip);
}

Model::DateTime TournamentMenuManager::Now() const {
  // An empty clock falls back to the device's local time.
  return clock ? clock() : LocalNow();
}

// Step 1. Entering and loading.

void TournamentMenuManager::ButtonTournament() {
  Play(clipButtonIn);
  // Loading comes before cleaning because it replaces the lists; the other way round, the old
  // records would return from the file.
  if (saveScript != nullptr) saveScript->LoadData();
  if (tournamentLocalData != nullptr) {
    // Gives the records the same clock as the menu, so their age and the enrolment and round times
    // are judged by one time.
    tournamentLocalData->clock = clock;
    tournamentLocalData->CleanTournamentLocalData();
  }
  LoadTournamentsMenu();
}

void TournamentMenuManager::ShowLoading(const std::string& message, bool timer) {
  SetText(loadingScreenText, message);
  if (loadingScreenTimerText != nullptr) {
    // The timer text is shown for the opponent search and hidden for plain requests. It starts as
    // "-" until the session supplies a waiting time.
    if (timer) {
      SetText(loadingScreenTimerText, "-");
    } else {
      loadingScreenTimerText->gameObject().SetActive(false);
    }
  }
  if (loadingScreen != nullptr) {
    loadingScreen->SetActive(true);
    if (auto* picture = loadingScreen->GetComponent<runtime::Picture>()) picture->SetAlpha(0.9f);
  }
  if (GameObject* logo = runtime().Find("Logo")) {
    // Holds the logo's animation while loading; MenuTournamentEnable switches it on again and
    // triggers the move.
    if (auto* animator = logo->GetComponent<runtime::Animator>()) animator->SetEnabled(false);
  }
}

void TournamentMenuManager::HidePanels() {
  for (GameObject* panel : {tournamentInfoMenu, tournamentPlayMenu}) {
    if (panel != nullptr) panel->SetActive(false);
  }
  // Ends the countdown with its panel, so no reload is triggered from values of a panel that was
  // closed.
  roundTimerIsActive = false;
}

void TournamentMenuManager::LoadTournamentsMenu() {
  // The old entries go first, because both answers append new ones to the lists.
  ClearScrollViewRows();
  playerProfile->menuState = 1;
  playerProfile->SaveMenuStateData();
  // The state is cleared for the menu as a whole. ShowPlayTournamentMenu sets it again for the
  // chosen tournament, as the announcements do for one that owes the trivia.
  playerProfile->myTournamentState = 0;
  playerProfile->SaveMyTournamentState();
  ShowLoading(kConnecting, false);
  HidePanels();
  // Step 5. A search still looking for its room ends here (a match about to start goes on).
  searchingOpponent_ = false;
  if (online::OnlineSession* session = online::OnlineSession::Of(runtime())) {
    // Only a session that is connecting and has no game starting is cut off.
    if (session->network().GetIsConnecting() && !session->network().GetGameStarting()) {
      session->Disconnect();
    }
  }
  executor->Execute(::GetAvailableTournamentsCommand(playerProfile->mail),
                    [this](const Result<TournamentsPayload>& result) {
                      OnGetAvailableTournamentsResponse(result);
                    });
}

void TournamentMenuManager::ClearScrollViewRows() {
  for (GameObject* list : {avaliableTournamentsScrollView, myTournamentsScrollView}) {
    if (list == nullptr) continue;
    for (GameObject* entry : list->Children()) runtime().Destroy(*entry);
  }
  firstColumn_ = 0;
  firstRow_ = 0;
  // Columns and Rows skip destroyed entries, so this already lays out empty lists and hides the
  // four arrows.
  LayOutLists();
}

void TournamentMenuManager::ScrollColumns(int step) {
  Play(clipButtonIn);
  const int count = static_cast<int>(Columns().size());
  // Moves by a whole page but stops where the last page is still full. If three columns fit and
  // there are seven, the first index goes 0, 3, 4; going back from 4 gives 1 and then 0. With
  // fewer entries than fit, it stays 0.
  firstColumn_ =
      std::clamp(firstColumn_ + step * kVisibleColumns, 0, std::max(0, count - kVisibleColumns));
  LayOutLists();
}

void TournamentMenuManager::ScrollRows(int step) {
  Play(clipButtonIn);
  const int count = static_cast<int>(Rows().size());
  firstRow_ = std::clamp(firstRow_ + step * kVisibleRows, 0, std::max(0, count - kVisibleRows));
  LayOutLists();
}

void TournamentMenuManager::LayOutLists() {
  // Slots are counted from the first visible entry: with first at 3, entry 4 has slot 1 and sits
  // one spacing along. Rows go downwards, hence the negative offset. Entries outside the window
  // are hidden but still given a position.
  auto place = [](const std::vector<GameObject*>& entries, int first, int visible,
                  bool horizontal) {
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
      const int slot = i - first;
      const bool shown = slot >= 0 && slot < visible;
      entries[static_cast<size_t>(i)]->SetActive(shown);
      const float offset = static_cast<float>(slot) * (horizontal ? kColumnSpacing : kRowSpacing);
      entries[static_cast<size_t>(i)]->localPosition =
          horizontal ? runtime::Vec3{offset, 0, 0} : runtime::Vec3{0, -offset, 0};
    }
  };
  const auto columns = Columns();
  const auto rows = Rows();
  place(columns, firstColumn_, kVisibleColumns, true);
  place(rows, firstRow_, kVisibleRows, false);
  runtime::Runtime& rt = runtime();
  auto arrow = [&rt](const char* name, bool shown) {
    if (GameObject* object = rt.Find(name)) object->SetActive(shown);
  };
  arrow("Abiertos_Anterior", firstColumn_ > 0);
  // A further page exists when entries remain beyond the window: with three visible and first at
  // 4, seven entries give 7 < 7 and the arrow goes.
  arrow("Abiertos_Siguiente", firstColumn_ + kVisibleColumns < static_cast<int>(columns.size()));
  arrow("Mios_Anterior", firstRow_ > 0);
  arrow("Mios_Siguiente", firstRow_ + kVisibleRows < static_cast<int>(rows.size()));
}

std::vector<GameObject*> TournamentMenuManager::Columns() const {
  std::vector<GameObject*> entries;
  if (avaliableTournamentsScrollView == nullptr) return entries;
  for (GameObject* entry : avaliableTournamentsScrollView->Children()) {
    // A destroyed entry can still be listed as a child, and counting it would upset the paging and
    // the arrows.
    if (!entry->destroyed()) entries.push_back(entry);
  }
  return entries;
}

std::vector<GameObject*> TournamentMenuManager::Rows() const {
  std::vector<GameObject*> entries;
  if (myTournamentsScrollView == nullptr) return entries;
  for (GameObject* entry : myTournamentsScrollView->Children()) {
    if (!entry->destroyed()) entries.push_back(entry);
  }
  return entries;
}

GameObject& TournamentMenuManager::AddEntry(GameObject& templateObject, GameObject& list,
                                            size_t index, bool horizontal, int32_t tournamentId,
                                            bool isEnrolled) {
  GameObject& entry = runtime().Instantiate(templateObject, &list);
  entry.SetName((horizontal ? "Columna_" : "Fila_") + std::to_string(index));
  // The copy comes from a hidden template, so it has to be switched on.
  entry.SetActive(true);
  // The listener holds the id and no reference to the record, since both record lists are refilled
  // on a load. The panel looks the id up again when the entry is pressed.
  auto& button = entry.AddComponent<Button>();
  // The entry opens the panel of its tournament: play when enrolled, enrolment otherwise.
  button.AddListener([this, tournamentId, isEnrolled] {
    if (isEnrolled) {
      ShowPlayTournamentMenu(tournamentId);
    } else {
      ShowEnrollTournamentMenu(tournamentId);
    }
  });
  return entry;
}

// Step 2. The answers.

void TournamentMenuManager::OnGetAvailableTournamentsResponse(
    const Result<TournamentsPayload>& result) {
  // Cleared before the status is checked, so after a failed request no tournament of an earlier
  // load can be opened for enrolment.
  availablesTournaments.clear();
  // Both the status and a payload are required. On failure the chain stops here: the player's
  // states are not requested and the loading screen stays up with the error.
  if (result.Status.Value != 200 || !result.Payload) {
    ShowError("OnGetAvailableTournamentsResponse", result.Status.Value, result.Status.Name,
              result.Status.Description, true);
    return;
  }
  for (const auto& dto : result.Payload->Tournaments) {
    availablesTournaments.push_back(dto.ToMetaTournament());
  }
  OrderByRegistration(availablesTournaments);
  const Model::DateTime now = Now();
  size_t column = 0;
  for (const Model::MetaTournament& tournament : availablesTournaments) {
    log::Line("Torneo ID: ", tournament.Id, " | Fecha hoy: ", Model::FormatDayMonth(now), " ",
              Model::FormatHourMinute(now),
              "| Fecha cierra inscripción: ", Model::FormatDayMonth(tournament.RegistrationEndDate),
              " ", Model::FormatHourMinute(tournament.RegistrationEndDate));
    // Closed tournaments stay in availablesTournaments but get no column. The column number
    // advances only for entries that are made, so the names run on without gaps.
    if (!IsOpenForEnrolment(tournament, now)) continue;
    if (columnTemplate == nullptr || avaliableTournamentsScrollView == nullptr) continue;
    GameObject& entry = AddEntry(*columnTemplate, *avaliableTournamentsScrollView, column++, true,
                                 tournament.Id, false);
    const ColumnTexts texts = TournamentColumnTexts(
        tournament.Prize, Model::FormatDayMonth(tournament.RegistrationEndDate));
    SetText(TextNamed(entry, "Texto_1"), texts.row1);
    SetText(TextNamed(entry, "Texto_2"), texts.row2);
  }
  LayOutLists();
  // Requested only now, after the columns are in place, so the reveal started by the second answer
  // finds both lists ready.
  executor->Execute(::GetPlayerStatesCommand(playerProfile->mail),
                    [this](const Result<Services::Response_Payloads::PlayerStatesPayload>& answer) {
                      OnGetPlayerStatesResponse(answer);
                    });
}

void TournamentMenuManager::OnGetPlayerStatesResponse(
    const Result<Services::Response_Payloads::PlayerStatesPayload>& result) {
  if (result.Status.Value != 200 || !result.Payload) {
    ShowError("OnGetPlayerStatesResponse", result.Status.Value, result.Status.Name,
              result.Status.Description, true);
    return;
  }
  // Cleared after the check, unlike the available tournaments: a failed answer leaves the earlier
  // states in memory.
  playerStates.clear();
  for (const auto& dto : result.Payload->PlayerStates) {
    playerStates.push_back(dto.ToUserMetaTournament());
  }
  OrderByRegistration(playerStates);
  size_t row = 0;
  for (const Model::UserMetaTournament& state : playerStates) {
    const Model::MetaTournament& tournament = state.Tournament;
    // The numeric code of the state is what the decoder and the stored records work with.
    const auto code = static_cast<int32_t>(state.State);
    if (rowTemplate != nullptr && myTournamentsScrollView != nullptr) {
      GameObject& entry =
          AddEntry(*rowTemplate, *myTournamentsScrollView, row++, false, tournament.Id, true);
      // The row shows the player's own round, whereas the stored record below takes the
      // tournament's current round.
      const RowTexts texts =
          TournamentRowTexts(tournament.Name, std::to_string(state.Round),
                             UserMetaTournamentDecoder::DecodeForTournamentMenu(code));
      SetText(TextNamed(entry, "Texto_1"), texts.column1);
      SetText(TextNamed(entry, "Texto_2"), texts.column2);
      SetText(TextNamed(entry, "Texto_3"), texts.column3);
    }
    if (tournamentLocalData != nullptr) {
      // The test keeps one record per id. Updating instead of adding again matters, because a new
      // record would count as never announced and repeat its message.
      if (tournamentLocalData->TournamentExist(tournament.Id)) {
        tournamentLocalData->UpdateTournament(tournament.Id, tournament.Name,
                                              tournament.CurrentRound, code, Now());
      } else {
        tournamentLocalData->AddTournament(tournament.Id, tournament.Name, tournament.CurrentRound,
                                           code, Now());
      }
      // Saved after each record, so an interruption midway keeps those already handled.
      if (saveScript != nullptr) saveScript->SaveData();
    }
  }
  LayOutLists();
  // Started last, since the routine walks the records that the loop above has just brought up to
  // date.
  StartRoutine(MenuTournamentEnable());
}

void TournamentMenuManager::ShowError(const std::string& handler, int32_t status,
                                      const std::string& name, const std::string& description,
                                      bool cancelLater) {
  log::Line("Valor: ", status, " Nombre: ", name, " Descripcion: ", description);
  SetText(loadingScreenText, "[Error]\n" + handler + "\nCód [" + std::to_string(status) + "]");
  // The cancel button is hidden while the error is first shown; with cancelLater a separate
  // routine brings it back after the delay.
  if (cancelButton != nullptr) cancelButton->gameObject().SetActive(false);
  if (cancelLater) StartRoutine(EnableCancelButton(kCancelDelaySeconds));
}

Routine TournamentMenuManager::EnableCancelButton(double delayTime) {
  co_await WaitSeconds{delayTime};
  if (cancelButton != nullptr) cancelButton->gameObject().SetActive(true);
}

// Step 3. The reveal and the announcements.

Routine TournamentMenuManager::MenuTournamentEnable() {
  co_await WaitSeconds{kRevealWaitSeconds};
  if (loadingScreenText != nullptr)
    StartRoutine(menus::FadeOutText(kMessageFadeSeconds, *loadingScreenText));
  // Waits as long as the fade lasts, so the logo starts to move once the message is gone.
  co_await WaitSeconds{kMessageFadeSeconds};
  if (GameObject* logo = runtime().Find("Logo")) {
    if (auto* animator = logo->GetComponent<runtime::Animator>()) {
      animator->SetEnabled(true);
      animator->SetTrigger("LogoUp");
    }
  }
  // Leaves the logo time to move before the menu takes the place of the loading screen.
  co_await WaitSeconds{kLogoSeconds};
  if (tournamentMenu != nullptr) tournamentMenu->SetActive(true);
  if (loadingScreen != nullptr) loadingScreen->SetActive(false);
  if (returnButton != nullptr) returnButton->gameObject().SetActive(true);

  // Step 5. One record at a time: its announcement waits until the player closes the window
  // (the window clears its pending flag then).
  if (tournamentLocalData == nullptr) co_return;
  // The count is read on each turn because the routine is suspended in between and the records may
  // have changed meanwhile.
  for (int i = 0; i < tournamentLocalData->GetMyLocalTournamentsCount(); ++i) {
    online::NotificationWindowManager* notifications = NotificationWindow();
    // Raised before it is known whether there is anything to say, because the wait below depends
    // on this flag. When no message results it is lowered again, and the wait ends at once.
    if (notifications != nullptr) notifications->SetThereAreMessagesToShow(true);
    bool shown = false;
    if (auto owed = OwedTriviaTitle(*tournamentLocalData, i, *playerProfile)) {
      // A trivia announced before and left unanswered is asked for again, its attempts kept.
      ShowOwedTrivia(*owed);
      shown = true;
    } else {
      auto& triviaMemory = trivia::TriviaPlayerData::Instance(runtime());
      if (auto announcement =
              AnnounceRecord(*tournamentLocalData, i, *playerProfile, triviaMemory)) {
        ShowMessage(announcement->title, announcement->message, "");
        shown = true;
        // A state that owes the trivia makes the window's button leave for the trivia, and this
        // routine ends with the scene: the record is kept as announced before that, or coming
        // back would announce it again and reset the trivia's attempts.
        if (playerProfile->mustAnswerTrivia != 0 && saveScript != nullptr) saveScript->SaveData();
      }
    }
    if (!shown && notifications != nullptr) notifications->SetThereAreMessagesToShow(false);
    // A window hidden some other way no longer holds the rest of the records back.
    while (true) {
      // Looked up again each frame, as the window may be gone after a wait and an old pointer
      // would then be invalid.
      notifications = NotificationWindow();
      if (notifications == nullptr || !notifications->GetMessagesToShow() ||
          !notifications->WindowShown()) {
        break;
      }
      co_await NextFrame{};
    }
    // A message without trivia is written as announced here, after its window has closed. If the
    // app is killed while the window is open, the file still has the earlier state and the message
    // comes again.
    if (saveScript != nullptr) saveScript->SaveData();
  }
}

// Step 4. The enrolment panel.

void TournamentMenuManager::SetActionButton(Button* button, const ActionButtonLook& look) {
  if (button == nullptr) return;
  button->interactable = look.usable;
  // The normal sprite is set only for a usable button; a disabled one keeps its picture and is
  // told apart by its paler label.
  if (look.usable) {
    if (auto* picture = button->gameObject().GetComponent<runtime::Picture>())
      picture->sprite = buttonSprite;
    button->normalSprite = buttonSprite;
  }
  // The search includes hidden children, so the label is found even while its panel is switched
  // off.
  if (Text* label = button->gameObject().GetComponentInChildren<Text>(true)) {
    label->text = look.label;
    // A size of 20 thus becomes 40, and 18 becomes 36.
    label->fontSize = static_cast<float>(look.fontSize) * 2;  // the label sizes are for 540 px wide
    label->color = label->color.WithAlpha(look.textAlpha);
  }
}

void TournamentMenuManager::ShowEnrollTournamentMenu(int32_t tournamentId) {
  Play(clipButtonIn);
  auto found = std::find_if(availablesTournaments.begin(), availablesTournaments.end(),
                            [&](const Model::MetaTournament& t) { return t.Id == tournamentId; });
  if (found == availablesTournaments.end()) return;
  // A copy, so the choice survives a reload that refills the list. ButtonEnrollTournament takes
  // the id from it.
  selectedTournament = *found;
  const auto texts = EnrollPanelTexts(selectedTournament);
  for (size_t i = 0; i < 8; ++i) SetText(tournamentInfoText[i], texts[i]);
  // Enrolment is taken only while the registration is open.
  const Model::DateTime now = Now();
  // The list shows tournaments whose registration has not closed, including those where it has not
  // begun. One that starts tomorrow can therefore be opened, but its button stays disabled.
  const bool open = IsOpenForEnrolment(selectedTournament, now) &&
                    selectedTournament.RegistrationStartDate <= now;
  SetActionButton(buttonTournamentInfoMenu,
                  open ? EnablePlayButton("INSCRIBIRME") : DisablePlayButton("INSCRIBIRME"));
  // The two panels exclude each other, so opening one closes the other.
  if (tournamentPlayMenu != nullptr) tournamentPlayMenu->SetActive(false);
  if (tournamentInfoMenu != nullptr) tournamentInfoMenu->SetActive(true);
}

void TournamentMenuManager::ButtonEnrollTournament() {
  Play(clipButtonIn);
  ShowLoading("Registrando...", false);
  // With both buttons hidden the player cannot leave or cancel while the enrolment is under way.
  for (Button* button : {returnButton, cancelButton}) {
    if (button != nullptr) button->gameObject().SetActive(false);
  }
  executor->Execute(Commands::EnrollPlayerCommand(selectedTournament.Id, playerProfile->mail),
                    [this](const Result<bool>& result) { OnEnrollPlayerResponse(result); });
}

void TournamentMenuManager::OnEnrollPlayerResponse(const Result<bool>& result) {
  // The status alone decides; the boolean in the result is not looked at.
  if (result.Status.Value == 200) {
    SetText(loadingScreenText, "Tu preinscripción\nha sido confirmada");
    StartRoutine(PlayerHasEnrolled(kEnrolledSeconds));
    return;
  }
  ShowError("OnEnrollPlayerResponse", result.Status.Value, result.Status.Name,
            result.Status.Description, true);
}

Routine TournamentMenuManager::PlayerHasEnrolled(double timer) {
  Play(clipButtonIn);
  // Leaves the confirmation on screen for a while before the lists are rebuilt.
  co_await WaitSeconds{timer};
  Play(clipButtonOut);
  if (returnButton != nullptr) returnButton->gameObject().SetActive(true);
  // Blocks a second enrolment from the same panel; the button's look is worked out anew when a
  // panel is opened.
  SetActionButton(buttonTournamentInfoMenu, DisablePlayButton("INSCRIBIRME"));
  // From here on this follows the steps of LoadTournamentsMenu with a message of its own, and
  // leaves the online session alone. The answer goes through the same handler, so the reveal
  // follows as on entering.
  ClearScrollViewRows();
  if (tournamentInfoMenu != nullptr) tournamentInfoMenu->SetActive(false);
  playerProfile->menuState = 1;
  playerProfile->SaveMenuStateData();
  playerProfile->myTournamentState = 0;
  playerProfile->SaveMyTournamentState();
  ShowLoading("Actualizando lista de torneos...", false);
  executor->Execute(::GetAvailableTournamentsCommand(playerProfile->mail),
                    [this](const Result<TournamentsPayload>& result) {
                      OnGetAvailableTournamentsResponse(result);
                    });
}

// Step 5. The play panel and its countdown.

void TournamentMenuManager::ShowPlayTournamentMenu(int32_t tournamentId) {
  Play(clipButtonIn);
  auto found = std::find_if(
      playerStates.begin(), playerStates.end(),
      [&](const Model::UserMetaTournament& s) { return s.Tournament.Id == tournamentId; });
  if (found == playerStates.end()) return;
  // Both selections are copies, so the panel and the later search do not depend on playerStates
  // staying unchanged.
  selectedPlayerState = *found;
  selectedTournament = found->Tournament;
  log::Line("HasPlayed: ", selectedPlayerState.HasPlayed ? "True" : "False");
  const Model::DateTime now = Now();
  // The same moment is used for the whole panel, so its texts, button and countdown cannot
  // disagree about what is past.
  const PlayPanel panel = BuildPlayPanel(selectedPlayerState, now);

  PlayerProfile& profile = *playerProfile;
  // The profile carries the choice onwards: ButtonPlayTournament reads the state from it to tell
  // payment from play, and the match settings are taken from it too. The fields are therefore
  // filled before the save below.
  profile.myTournamentState = static_cast<int32_t>(selectedPlayerState.State);
  profile.tournamentName = selectedTournament.Name;
  profile.tournamentID = selectedTournament.Id;
  // Groups that name no bracket leave the profile's value as it was.
  if (panel.subTournamentID) profile.subTournamentID = *panel.subTournamentID;
  profile.tournamentMaxPoints = panel.tournamentMaxPoints;
  profile.tournamentFlor = panel.tournamentFlor ? 1 : 0;
  profile.SaveTournamentData();

  for (size_t i = 0; i < 8; ++i) SetText(tournamentPlayText[i], panel.texts[i]);
  SetActionButton(buttonTournamentPlayMenu, panel.button);
  log::Line("Mi ronda: ", selectedPlayerState.Round);
  log::Line("Ronda torneo: ", selectedTournament.CurrentRound);
  log::Line("Mi estado: ", static_cast<int32_t>(selectedPlayerState.State));
  log::Line("Estado torneo: ", static_cast<int32_t>(selectedTournament.State));

  // Update works from these copies, so they have to be replaced together whenever another panel is
  // opened.
  endDateThisRound = panel.endDateThisRound;
  startDateNextRound = panel.startDateNextRound;
  mustResetTournamentMenu = panel.mustResetTournamentMenu;
  roundTimerIsActive = panel.roundTimerIsActive;
  if (tournamentInfoMenu != nullptr) tournamentInfoMenu->SetActive(false);
  if (tournamentPlayMenu != nullptr) tournamentPlayMenu->SetActive(true);
}

void TournamentMenuManager::Update() {
  // Comes before the early returns, because the search runs on the loading screen and must not
  // depend on an active countdown.
  ShowOpponentSearch();
  if (!roundTimerIsActive) return;
  // While the panel is hidden the countdown is not evaluated, but it stays armed and goes on by
  // the clock when the panel shows again.
  if (tournamentPlayMenu == nullptr || !tournamentPlayMenu->activeInHierarchy()) return;
  const CountdownFrame frame = CountdownAt(Now(), endDateThisRound, startDateNextRound);
  SetText(tournamentPlayText[6], frame.text, frame.alpha);
  if (frame.finished) {
    // Cleared first, so the end is handled once and not again on the next frame.
    roundTimerIsActive = false;
    // True only if the next round was still ahead when the panel opened. A panel opened after both
    // moments shows "-" and stays, instead of reloading the menu over and over.
    if (mustResetTournamentMenu) {
      mustResetTournamentMenu = false;
      LoadTournamentsMenu();
    }
  }
}

void TournamentMenuManager::ButtonPlayTournament() {
  Play(clipButtonIn);
  PlayerProfile& profile = *playerProfile;
  // Relies on the state stored by ShowPlayTournamentMenu, so the panel must have been opened
  // before this button acts.
  if (UserMetaTournamentDecoder::PaymentPending(profile.myTournamentState)) {
    executor->Execute(::GetUrlCommand(profile.tournamentID, profile.mail),
                      [this](const Result<UrlPayload>& result) { OnGetUrlResponse(result); });
    // Disabled as soon as the request is sent, so repeated presses do not ask for further
    // addresses.
    SetActionButton(buttonTournamentPlayMenu, DisablePlayButton("REALIZAR\nPAGO"));
    return;
  }
  ShowLoading(kConnecting, true);
  // During a search the way out is the cancel button, so it replaces the return button.
  if (returnButton != nullptr) returnButton->gameObject().SetActive(false);
  if (cancelButton != nullptr) cancelButton->gameObject().SetActive(true);
  executor->Execute(Commands::SearchOpponentCommand(profile.mail, selectedTournament.Id),
                    [this](const Result<bool>& result) { OnSearchOpponentResponse(result); });
}

void TournamentMenuManager::OnGetUrlResponse(const Result<UrlPayload>& result) {
  // An address is passed to the window only with a complete answer. Otherwise the player is asked
  // to try later and the address stays empty.
  if (result.Status.Value == 200 && result.Payload) {
    ShowMessage(selectedTournament.Name, "¡Realiza ahora mismo el pago para asegurar tu lugar!",
                result.Payload->Url);
  } else {
    ShowMessage(selectedTournament.Name, "Por favor, intenta nuevamente más tarde", "");
  }
}

void TournamentMenuManager::OnSearchOpponentResponse(const Result<bool>& result) {
  // On failure searchingOpponent_ is not set, so the error text is not overwritten by the
  // session's status.
  if (result.Status.Value != 200) {
    ShowError("OnSearchOpponentResponse", result.Status.Value, result.Status.Name,
              result.Status.Description, false);
    return;
  }
  // The backend has the player searching: the online session finds the paired opponent's
  // room (the profile holds the tournament's values since the play panel opened).
  online::OnlineSession* session = online::OnlineSession::Of(runtime());
  if (session == nullptr) {
    log::Line("TournamentMenu: no hay sesión en línea para buscar al rival");
    SetText(loadingScreenText, "[Error]\nSin conexión en línea");
    return;
  }
  // Set before the call below, which returns at once without it. That call puts the first status
  // up without waiting for the next Update.
  searchingOpponent_ = true;
  session->Connect();
  ShowOpponentSearch();
}

void TournamentMenuManager::ShowOpponentSearch() {
  // The loading screen shows the session's status and waiting time while it is up.
  if (!searchingOpponent_) return;
  online::OnlineSession* session = online::OnlineSession::Of(runtime());
  // The search display follows the loading screen: once that is hidden or the session is gone, it
  // switches itself off. It does not disconnect; LoadTournamentsMenu takes care of that.
  if (session == nullptr || loadingScreen == nullptr || !loadingScreen->activeInHierarchy()) {
    searchingOpponent_ = false;
    return;
  }
  const online::NetworkManager& network = session->network();
  // An empty status keeps the text already there, such as the connecting message, instead of
  // blanking the screen.
  if (!network.connectionStatusText.empty())
    SetText(loadingScreenText, network.connectionStatusText);
  if (loadingScreenTimerText != nullptr) {
    loadingScreenTimerText->gameObject().SetActive(true);
    SetText(loadingScreenTimerText, network.timerText);
  }
}

// Step 6. The notification window.

online::NotificationWindowManager* TournamentMenuManager::NotificationWindow() const {
  return online::NotificationWindowManager::Of(runtime());
}

void TournamentMenuManager::ShowMessage(const std::string& title, const std::string& message,
                                        const std::string& address) {
  online::NotificationWindowManager* notifications = NotificationWindow();
  // Without a window the message goes to the log, and the reveal moves on to the next record
  // because there is nothing to wait for.
  if (notifications == nullptr) {
    log::Line("TournamentMenu: ", title, " | ", message);
    return;
  }
  // The content is set before the window is shown.
  notifications->SetMessageToShow(title, message, "", address);
  notifications->ShowTournamentNotificationWindow();
}

void TournamentMenuManager::ShowOwedTrivia(const std::string& title) {
  online::NotificationWindowManager* notifications = NotificationWindow();
  if (notifications == nullptr) {
    log::Line("TournamentMenu: ", title, " | ",
              online::NotificationWindowManager::kMustAnswerTrivia);
    return;
  }
  // The window's own notice of a trivia to answer: its button reads TRIVIA and leads there.
  notifications->SetMessageToShow(title, online::NotificationWindowManager::kMustAnswerTrivia, "",
                                  "");
  notifications->ShowNotificationWindow(false);
}

// Registers the menu along with the two components its Awake looks for on the same object. Without
// those two the menu still lists tournaments, but it keeps no records and announces nothing.
void RegisterTournamentComponents() {
  runtime::ComponentRegistry::Register<TournamentLocalData>();
  runtime::ComponentRegistry::Register<SaveScript>();
  runtime::ComponentRegistry::Register<TournamentMenuManager>();
}

}  // namespace truco::tournaments
