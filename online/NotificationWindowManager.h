// The main menu's pop-up window. When the menu opens after an online match was interrupted (a
// lost connection, the match still marked in course in the profile), it tells the player to
// return while the match can be rejoined, counts the time left down and offers to reconnect
// (REGRESAR: the online session's search, which rejoins the remembered room); once the time is
// over it says the match was lost. It also announces a trivia the player must answer, and the
// tournament menus show their messages in it (SetMessageToShow, then
// ShowTournamentNotificationWindow), optionally with a link to the payment page.
//
// The time runs on the wall clock, from the disconnection moment stored in the profile (six
// local-time fields): a return is offered below kMaxTimeToReconnect, and the countdown line
// goes on showing the seconds past it until kLostAfter, when the lost-match message comes.
//
// The main menu makes it (on an object of its own) when its scene wakes, and hands it the
// presses of its button. Objects, found by name then: the backdrop "Ventana_Notificacion", the
// panel "Notificacion_Panel" (the contents shown once the backdrop is in, with the animator of the
// trigger "WindowIn"), its texts "Notificacion_Titulo", "Notificacion_Mensaje" and
// "Notificacion_Tiempo", the button "Notificacion_Boton" (its label is its text child), the
// sound source "Audio_Menu" and the cover under "Finish".
//
// Sections of NotificationWindowManager.cpp: set-up and start; the texts; the countdown; the
// button; the window-in routine.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Routine.h"
#include "profile/PlayerProfile.h"
#include "runtime/Animator.h"
#include "runtime/Components.h"

namespace truco::online {

class NotificationWindowManager
    : public runtime::ComponentOf<NotificationWindowManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "NotificationWindowManager";
  std::string_view TypeName() const override { return kTypeName; }

  using Clock = std::chrono::system_clock;

  // The texts the window shows.
  static constexpr const char* kMustAnswerTrivia = "¡Debes responder la trivia!";
  static constexpr const char* kReturnToTournament = "¡Regresa pronto\na tu partida\ndel torneo!";
  static constexpr const char* kDisqualified = "Descalificación:\nNo te reconectaste\na tiempo";
  static constexpr const char* kOnlineTitle = "Partida online";
  static constexpr const char* kReturnToOnline = "¡Regresa pronto\na tu partida\nonline!";
  static constexpr const char* kLeftOnline = "Abandonaste tu\npartida online";
  static constexpr const char* kCheckConnection = "Por favor,\nverifica la conexión\nde internet";
  static constexpr const char* kReconnecting = "Reconectando...";
  static constexpr const char* kButtonTrivia = "TRIVIA";
  static constexpr const char* kButtonReturn = "REGRESAR";
  static constexpr const char* kButtonAccept = "ACEPTAR";
  static constexpr const char* kButtonUnderstood = "ENTENDIDO";
  static constexpr const char* kButtonPay = "REALIZAR\nPAGO";
  static constexpr const char* kButtonRetry = "REINTENTAR";
  static constexpr const char* kTriviaScene = "Trivia";

  // A return is offered while less than this has passed since the disconnection; the countdown
  // line runs until kLostAfter.
  static constexpr std::chrono::seconds kMaxTimeToReconnect{85};
  static constexpr std::chrono::seconds kLostAfter{90};
  static constexpr float kBackdropAlpha = 0.65f;
  static constexpr float kBackdropSeconds = 0.5f;
  static constexpr double kContentsDelaySeconds = 1;
  static constexpr float kLeaveSeconds = 0.35f;

  // Objects found when the scene wakes.
  runtime::Picture* backgroundImage = nullptr;
  runtime::Animator* animComunicationPanel = nullptr;
  runtime::GameObject* animationObjects = nullptr;
  runtime::Button* buttonAction = nullptr;
  runtime::Text* buttonLabel = nullptr;
  runtime::Text* textComunicationTitle = nullptr;
  runtime::Text* textComunication = nullptr;
  runtime::Text* textTimer = nullptr;
  runtime::SoundSource* audioMenu = nullptr;
  std::string clipButtonIn = "button_click";
  runtime::Picture* exitMenuImage = nullptr;

  // State.
  bool notificationTimerIsActive = false;
  PlayerProfile* playerProfile = nullptr;
  Clock::time_point disconnectTime;
  Clock::duration elapsedTime{};
  Clock::duration maxTimeToReconnect = kMaxTimeToReconnect;
  bool thereAreMessagesToShow = false;
  bool mercadoPagoPayment = false;
  std::string mercadoPagoURL;

  ~NotificationWindowManager() override;

  // The window of the menu scene running on `runtime`; nullptr when that scene has none.
  static NotificationWindowManager* Of(const runtime::Runtime& runtime);
  // The wall clock the window reads (nullptr: the system's). Tests set their own.
  static void SetClock(std::function<Clock::time_point()> clock);
  static Clock::time_point Now();
  // The profile's six disconnection fields as a moment (local time), and the reverse.
  static Clock::time_point DisconnectMoment(const PlayerProfile& profile);
  static void StoreDisconnectMoment(PlayerProfile& profile, Clock::time_point moment);
  // The countdown line for `elapsed` since the disconnection: the time to or past the limit as
  // "MM:SS", without a sign.
  static std::string CountdownText(Clock::duration elapsed);

  void BindMethods() override;
  void Awake() override;
  void Start() override;
  void Update() override;

  // The tournament menus' message: `titleMessage`, `primaryMessage`, the timer line
  // `secondaryMessage` and, when not empty, the payment page's address for the button.
  void SetMessageToShow(const std::string& titleMessage, const std::string& primaryMessage,
                        const std::string& secondaryMessage, const std::string& linkDePago);
  // Shows the message set last; the button reads "REALIZAR\nPAGO" when it opens a payment page.
  void ShowTournamentNotificationWindow();
  void ShowNotificationWindow(bool avoidTrivia);
  // The texts for the profile's state; nothing changes while the online search runs.
  void UpdateNotificationWindow(bool avoidTrivia);
  // The connection dropped while a match is marked in course (only when the window is shown).
  void ConnectionIssues();
  // The remembered tournament room cannot be rejoined: the trivia is announced instead.
  void TheTournamentRoomIsNotThere();
  void ButtonAction();
  bool GetMessagesToShow() const { return thereAreMessagesToShow; }
  void SetThereAreMessagesToShow(bool value) { thereAreMessagesToShow = value; }
  bool WindowShown() const;

 private:
  void Hide();
  void SetButtonLabel(const std::string& label);
  void SetButtonUsable(bool usable);
  void PlayWindowIn();
  Routine WindowIn();
  RoutineRunner::Id windowIn_ = 0;
};

}  // namespace truco::online
