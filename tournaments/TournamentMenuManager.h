// The tournament menu of the main menu scene, for a logged-in player: the tournaments open for
// enrolment and the player's own, fetched from the backend into two lists built from templates;
// the local records refreshed and saved; each change of the player's state announced once, one
// message at a time in the main menu's notification window; the enrolment panel (enrol) and the
// play panel (status, rounds, countdown, pay the fee or search an opponent).
//
// It lives on its own object of "Menu_Main" with TournamentLocalData and SaveScript; the main
// menu's controller hands it the tournament button once the player is logged in, and keeps the
// return button, which closes these panels. The notification window (NotificationWindowManager
// of the same scene) shows the announcements and the answer about the fee's page; its button
// closes a message, opens the page, or leads to the trivia that an announced state owes.
//
// Sections: designer content and state; entering and loading; the answers; the reveal and the
// announcements; the enrolment panel; the play panel and its countdown.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Components.h"
#include "services/DateTime.h"
#include "services/Model.h"
#include "services/Payloads.h"
#include "tools/rest/Result.h"
#include "tournaments/TournamentMenuContent.h"

class PlayerProfile;

namespace Tools::REST::Commands {
class RestCommandExecutor;
}

namespace truco::online {
class NotificationWindowManager;
}

namespace truco::tournaments {

class TournamentLocalData;
class SaveScript;

class TournamentMenuManager
    : public runtime::ComponentOf<TournamentMenuManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "TournamentMenuManager";
  std::string_view TypeName() const override { return kTypeName; }

  static constexpr double kRevealWaitSeconds = 2.5;
  static constexpr float kMessageFadeSeconds = 0.5f;
  static constexpr double kLogoSeconds = 1.5;
  static constexpr float kLoadingFadeSeconds = 0.5f;
  static constexpr double kEnrolledSeconds = 3.6;
  static constexpr double kCancelDelaySeconds = 1.5;
  static constexpr float kColumnSpacing = 330;
  static constexpr float kRowSpacing = 125;
  // Entries shown at once; the arrows beside a list move through the rest.
  static constexpr int kVisibleColumns = 3;
  static constexpr int kVisibleRows = 6;

  static constexpr const char* kConnecting = "Conectando al servidor...";

  // Found when the scene wakes.
  TournamentLocalData* tournamentLocalData = nullptr;             // on this object
  SaveScript* saveScript = nullptr;                               // on this object
  runtime::GameObject* tournamentMenu = nullptr;                  // "Tournament_Menu"
  runtime::GameObject* tournamentInfoMenu = nullptr;              // "TournamentInfo_Menu"
  runtime::GameObject* tournamentPlayMenu = nullptr;              // "TournamentPlay_Menu"
  runtime::GameObject* loadingScreen = nullptr;                   // "Pantalla_Carga"
  runtime::Text* loadingScreenText = nullptr;                     // "Carga_Mensaje"
  runtime::Text* loadingScreenTimerText = nullptr;                // "Carga_Tiempo"
  runtime::Button* returnButton = nullptr;                        // "Boton_Volver"
  runtime::Button* cancelButton = nullptr;                        // "Boton_Cancelar"
  runtime::GameObject* columnTemplate = nullptr;                  // "Plantilla_Columna"
  runtime::GameObject* rowTemplate = nullptr;                     // "Plantilla_Fila"
  runtime::GameObject* avaliableTournamentsScrollView = nullptr;  // "Lista_Abiertos"
  runtime::GameObject* myTournamentsScrollView = nullptr;         // "Lista_Mios"
  std::array<runtime::Text*, 8> tournamentInfoText{};   // "Info_Valor_0" .. "Info_Valor_7"
  runtime::Button* buttonTournamentInfoMenu = nullptr;  // "Boton_Inscribirme"
  std::array<runtime::Text*, 8> tournamentPlayText{};   // "Jugar_Valor_0" .. "Jugar_Valor_7"
  runtime::Button* buttonTournamentPlayMenu = nullptr;  // "Boton_Accion"
  runtime::SoundSource* audioMainMenu = nullptr;
  std::string clipButtonIn = "button_click";
  std::string clipButtonOut = "menu_exit";
  std::string buttonSprite = "table/button_normal";

  // State.
  std::vector<Model::MetaTournament> availablesTournaments;
  std::vector<Model::UserMetaTournament> playerStates;
  Model::MetaTournament selectedTournament;
  Model::UserMetaTournament selectedPlayerState;
  Model::DateTime endDateThisRound;
  Model::DateTime startDateNextRound;
  bool roundTimerIsActive = false;
  bool mustResetTournamentMenu = false;
  std::shared_ptr<Tools::REST::Commands::RestCommandExecutor> executor;
  PlayerProfile* playerProfile = nullptr;
  std::function<Model::DateTime()> clock;  // the local time (tests set their own)

  TournamentMenuManager();
  TournamentMenuManager(const TournamentMenuManager& other);
  ~TournamentMenuManager() override;

  void BindMethods() override;
  void Awake() override;
  void Update() override;

  // The menu's entry and its refresh (the player is logged in).
  void ButtonTournament();
  void ButtonRefreshTournamentMenu() { ButtonTournament(); }
  void LoadTournamentsMenu();
  void OnGetAvailableTournamentsResponse(
      const Tools::REST::Commands::Result<TournamentsPayload>& result);
  void OnGetPlayerStatesResponse(
      const Tools::REST::Commands::Result<Services::Response_Payloads::PlayerStatesPayload>&
          result);
  void ClearScrollViewRows();

  void ShowEnrollTournamentMenu(int32_t tournamentId);
  void ShowPlayTournamentMenu(int32_t tournamentId);
  void ButtonEnrollTournament();
  void ButtonPlayTournament();
  void OnEnrollPlayerResponse(const Tools::REST::Commands::Result<bool>& result);
  void OnGetUrlResponse(const Tools::REST::Commands::Result<UrlPayload>& result);
  void OnSearchOpponentResponse(const Tools::REST::Commands::Result<bool>& result);

  // The lists' arrows: the previous or next entries of a list that holds more than it shows.
  void ButtonPreviousColumns() { ScrollColumns(-1); }
  void ButtonNextColumns() { ScrollColumns(1); }
  void ButtonPreviousRows() { ScrollRows(-1); }
  void ButtonNextRows() { ScrollRows(1); }

  // The entries of the two lists, in order.
  std::vector<runtime::GameObject*> Columns() const;
  std::vector<runtime::GameObject*> Rows() const;

 private:
  void Play(const std::string& clip) const;
  Model::DateTime Now() const;
  void ShowLoading(const std::string& message, bool timer);
  void ShowError(const std::string& handler, int32_t status, const std::string& name,
                 const std::string& description, bool cancelLater);
  // The scene's notification window (nullptr in a scene without one).
  online::NotificationWindowManager* NotificationWindow() const;
  // `title` and `message` in the notification window; its button opens `address` when given.
  void ShowMessage(const std::string& title, const std::string& message,
                   const std::string& address);
  // The notification window's notice of the trivia the player still owes, under `title`.
  void ShowOwedTrivia(const std::string& title);
  void SetActionButton(runtime::Button* button, const ActionButtonLook& look);
  runtime::GameObject& AddEntry(runtime::GameObject& templateObject, runtime::GameObject& list,
                                size_t index, bool horizontal, int32_t tournamentId,
                                bool isEnrolled);
  Routine MenuTournamentEnable();
  Routine PlayerHasEnrolled(double timer);
  Routine EnableCancelButton(double delayTime);
  void HidePanels();
  void ScrollColumns(int step);
  void ScrollRows(int step);
  // Places the shown entries of both lists and shows the arrows that lead somewhere.
  void LayOutLists();

  void ShowOpponentSearch();

  int firstColumn_ = 0;
  int firstRow_ = 0;
  bool searchingOpponent_ = false;  // the loading screen follows the online session's search
};

// Makes the tournament components known to scene files.
void RegisterTournamentComponents();

}  // namespace truco::tournaments
