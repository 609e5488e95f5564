// The main menu ("Menu_Main"), the hub every other screen returns to. A main panel (play,
// profile, help, score keeper) and a play panel (offline match, online match, tournaments, and
// the return button); the profile's menuState says which one the screen opens with. The
// buttons of a panel appear one after the other, delayTime apart.
//
// The online button sends a player who never read the help to it; any other starts the online
// session's search (OnlineSession) under the loading screen, which shows the search's status
// line and waiting timer until a second player is found (the cover then fades in and the room's
// master loads "Online_Game") or the player cancels. The tournament button opens the tournament
// menu for a logged-in player and sends any other to the profile screen.
//
// Sections: wake and start; the panels' buttons; handlers; the information text.
#pragma once

#include <string>
#include <vector>

#include "engine/Routine.h"
#include "online/NotificationWindowManager.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Components.h"

class GameData;

namespace truco::tournaments {
class TournamentMenuManager;
}

namespace truco::menus {

class MenuMainManager : public runtime::ComponentOf<MenuMainManager, runtime::Behaviour>,
                        public online::OnlineStartScreen {
 public:
  static constexpr std::string_view kTypeName = "MenuMainManager";
  static constexpr float kUncoverSeconds = 0.5f;
  static constexpr float kLeaveSeconds = 0.35f;
  static constexpr float kInformationFadeSeconds = 0.5f;
  static constexpr double kInformationReadSeconds = 2.5;
  static constexpr double kSecondTextSeconds = 1.5;
  static constexpr float kOfflineTimeToPlay = 120;
  static constexpr float kOnlineTimeToPlay = 30;
  static constexpr const char* kConnectingText = "Conectando al servidor...";
  std::string_view TypeName() const override { return kTypeName; }

  static constexpr const char* kReadHelpFirst =
      "Para aprovechar al máximo esta\nfuncionalidad te recomendamos\nleer la ayuda";

  // Designer content. Objects are found when the screen wakes: the panels by their tags
  // ("Main_Menu", "Play_Menu", "Tournament_Menu", "TournamentInfo_Menu",
  // "TournamentPlay_Menu"), the cover under "Finish", the information text under
  // "Panel_Messages"; by name the return and cancel buttons ("Boton_Volver",
  // "Boton_Cancelar"), the loading screen ("Pantalla_Carga", its texts "Carga_Mensaje" and
  // "Carga_Tiempo"), the badge ("Notificaciones"), the logo ("Logo") and the sound source
  // ("Audio_Menu").
  float delayTime = 0.3f;
  runtime::Button* returnButton = nullptr;
  runtime::Button* cancelButton = nullptr;
  runtime::GameObject* loadingScreen = nullptr;
  runtime::Text* loadingScreenText = nullptr;
  runtime::Text* loadingScreenTimerText = nullptr;
  runtime::GameObject* notifications = nullptr;
  GameData* gameState = nullptr;
  std::optional<PlayerProfileObjects> playerProfileObjects;
  runtime::GameObject* animLogoTabirel = nullptr;
  runtime::Vec3 logoPosition;
  runtime::SoundSource* audioMainMenu = nullptr;
  std::string clipButtonIn = "button_click";
  std::string clipButtonOut = "menu_exit";
  PlayerProfile* playerProfile = nullptr;
  runtime::Text* informationText = nullptr;
  runtime::Color buttonColor;
  bool fadingText = false;
  runtime::GameObject* mainMenu = nullptr;
  runtime::GameObject* playMenu = nullptr;
  runtime::GameObject* tournamentMenu = nullptr;
  runtime::GameObject* tournamentInfoMenu = nullptr;
  runtime::GameObject* tournamentPlayMenu = nullptr;
  runtime::Picture* exitMenuImage = nullptr;
  std::vector<runtime::Button*> buttonsMainMenu;
  std::vector<runtime::Button*> buttonsPlayMenu;
  // The tournament menu, on its own object ("Torneos") made when the screen wakes.
  tournaments::TournamentMenuManager* tournamentMenuManager = nullptr;
  // The notice of an interrupted online match and the tournament messages, on its own object
  // ("NotificationWindowManager") made when the screen wakes.
  online::NotificationWindowManager* notificationWindow = nullptr;

  static constexpr const char* kRegisterFirst =
      "Para acceder a esta funcionalidad\ndebes registrarte con tu cuenta de\ne-mail en el menú "
      "de Perfil";

  void BindMethods() override;
  // When the screen wakes.
  void Awake() override;
  // When it starts: also ends any online session left open (a search or a match).
  void Start() override;
  // While the loading screen is up, it shows the online search's status and timer. Escape (the
  // phone's back key) goes back one step as the return button does: from the loading screen
  // (the cancel button: the search stops), a tournament panel or the play panel; on the main
  // panel it does nothing. While the notification window is shown it does nothing: the window's
  // button answers it.
  void Update() override;

  // The online room is full: the cover fades in over kLeaveSeconds (from where it is) and the
  // session loads the match.
  void OnOnlineMatchStarting(online::OnlineSession& session) override;

  // Each button: image transparent and hidden.
  void DisableButtons(const std::vector<runtime::Button*>& buttons);
  // One button after the other, delayTime apart: shown and faded in when its parent is shown.
  // Then, for the main panel, the badge once the last button is opaque (logged-in players only);
  // for the play panel, no badge.
  Routine EnableButtons(std::vector<runtime::Button*> buttons, float delay, bool isMainMenu);
  // Takes the player to another scene after a message.
  Routine ShowInformationText(std::string text, std::string nextSceneText, std::string nextScene);

  void ButtonPlay();
  void ButtonProfile();
  void ButtonHelp();
  void ButtonScoreBoard();
  void ButtonOfflineGame();
  void ButtonOnlineGame();
  void ButtonTournament();
  void ButtonReturn();
  void ButtonCancel();
  // The offline opponent's level ("Boton_Rival" in the play panel): the next of "Fácil",
  // "Normal", "Difícil", stored in the profile at once.
  void ButtonOpponentLevel();
  // The label of that button, "Rival: Fácil" and the like.
  static std::string OpponentLevelLabel(int32_t storedLevel);

 private:
  void Play(const std::string& clip) const;
  void Leave(const std::string& scene);
  static std::vector<runtime::Button*> ButtonsOf(runtime::GameObject* panel);
  static runtime::Text* TextUnder(runtime::GameObject* object);
  void LeaveTournamentPanel(runtime::GameObject& panel);
  void EnableMain();
  void EnablePlay();
  void ShowOpponentLevel();
  // The search's status line and waiting timer on the loading screen.
  void ShowSearch();

  RoutineRunner::Id appearing_ = 0;  // the panel appearance in progress
  bool leaving_ = false;             // the cover is closing over the screen
  bool searchShown_ = false;         // the loading screen shows this menu's online search
};

}  // namespace truco::menus
