/*
 * Turns the match and trivia marks in the player's profile, together with the running countdown,
 * into what one pop-up says and what its button does. Awake finds the scene objects and registers
 * the window for its runtime, then Start works out the time since the disconnection and either
 * hides the window or opens it. Update counts on until the time is over and has the texts chosen
 * again. The text selection and the button handler test the same marks in the same order, so a
 * change to one has to be matched in the other.
 */
#include "online/NotificationWindowManager.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>

#include "engine/Log.h"
#include "menus/CoverFades.h"
#include "online/OnlineSession.h"
#include "runtime/Runtime.h"

namespace truco::online {

using runtime::GameObject;

namespace {

// Guards the map below, which Awake, Of and the destructor use. It does not keep a window alive: a
// pointer obtained from Of is good only as long as that window exists.
std::mutex windowsLock;
std::map<const runtime::Runtime*, NotificationWindowManager*>& Windows() {
  static std::map<const runtime::Runtime*, NotificationWindowManager*> windows;
  return windows;
}

std::function<NotificationWindowManager::Clock::time_point()>& ClockSlot() {
  static std::function<NotificationWindowManager::Clock::time_point()> clock;
  return clock;
}

// The online search of this run is under way (the texts then stay as they are).
bool Searching(runtime::Runtime& runtime) {
  // A runtime without an online session counts as not searching, so the texts may then change
  // freely.
  const OnlineSession* session = OnlineSession::Of(runtime);
  return session != nullptr && session->network().GetIsConnecting();
}

}  // namespace

// --- Set-up and start -------------------------------------------------------------------------

NotificationWindowManager::~NotificationWindowManager() {
  const std::lock_guard<std::mutex> lock(windowsLock);
  // The search goes by window and not by runtime, so if a later window has taken over the same
  // runtime's entry, destroying the earlier one leaves that entry in place.
  for (auto it = Windows().begin(); it != Windows().end(); ++it) {
    if (it->second == this) {
      Windows().erase(it);
      break;
    }
  }
}

NotificationWindowManager* NotificationWindowManager::Of(const runtime::Runtime& runtime) {
  const std::lock_guard<std::mutex> lock(windowsLock);
  auto found = Windows().find(&runtime);
  return found == Windows().end() ? nullptr : found->second;
}

void NotificationWindowManager::SetClock(std::function<Clock::time_point()> clock) {
  ClockSlot() = std::move(clock);
}

NotificationWindowManager::Clock::time_point NotificationWindowManager::Now() {
  // An empty slot falls back to the system clock, which is why setting nullptr restores normal
  // time.
  return ClockSlot() ? ClockSlot()() : Clock::now();
}

NotificationWindowManager::Clock::time_point NotificationWindowManager::DisconnectMoment(
    const PlayerProfile& profile) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so a stored March 2024 becomes year 124 and
  // month 2.
  local.tm_year = profile.disconnectTimeYear - 1900;
  local.tm_mon = profile.disconnectTimeMonth - 1;
  local.tm_mday = profile.disconnectTimeDay;
  local.tm_hour = profile.disconnectTimeHour;
  local.tm_min = profile.disconnectTimeMinute;
  local.tm_sec = profile.disconnectTimeSecond;
  // A negative value makes mktime work out whether daylight saving applied at that local time; a
  // fixed 0 or 1 could shift the moment by an hour.
  local.tm_isdst = -1;
  std::time_t moment = std::mktime(&local);
  // Nothing stored (year 0) or a moment the clock cannot hold is long past; one beyond the
  // clock's range (about year 2200) is held at its end.
  constexpr std::time_t kLatest = 7'000'000'000;
  // The epoch stands for "long past": the elapsed time then comes out in decades, far over the
  // limit, and no return is offered.
  if (moment == static_cast<std::time_t>(-1) || moment < 0) return Clock::time_point{};
  if (moment > kLatest) moment = kLatest;
  return Clock::from_time_t(moment);
}

void NotificationWindowManager::StoreDisconnectMoment(PlayerProfile& profile,
                                                      Clock::time_point moment) {
  const std::time_t seconds = Clock::to_time_t(moment);
  std::tm local{};
  localtime_r(&seconds, &local);
  profile.SetDisconnectTime(local);
}

std::string NotificationWindowManager::CountdownText(Clock::duration elapsed) {
  // With 20 s elapsed, 65 s are left and the line reads "01:05"; with 88 s elapsed the difference
  // is -3 and it reads "00:03". Fractions are cut towards zero, so 84.5 s already gives "00:00".
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::duration_cast<Clock::duration>(kMaxTimeToReconnect) - elapsed);
  const long long whole = left.count() < 0 ? -left.count() : left.count();
  char text[32];
  // The remainder by 100 keeps the minutes to two digits, however far the clock and the stored
  // moment are apart.
  std::snprintf(text, sizeof text, "%02lld:%02lld", (whole / 60) % 100, whole % 60);
  return text;
}

void NotificationWindowManager::BindMethods() {
  RegisterMethod("ButtonAction", [this] { ButtonAction(); });
}

void NotificationWindowManager::Awake() {
  runtime::Runtime& rt = runtime();
  {
    const std::lock_guard<std::mutex> lock(windowsLock);
    // Assignment replaces an entry already held for this runtime, so Of returns the window that
    // woke last.
    Windows()[&rt] = this;
  }
  playerProfile = &PlayerProfile::Instance(rt);
  if (GameObject* object = rt.Find("Ventana_Notificacion")) {
    backgroundImage = object->GetComponent<runtime::Picture>();
  }
  animationObjects = rt.Find("Notificacion_Panel");
  if (animationObjects != nullptr) {
    animComunicationPanel = animationObjects->GetComponent<runtime::Animator>();
  }
  if (GameObject* object = rt.Find("Notificacion_Boton")) {
    buttonAction = object->GetComponent<runtime::Button>();
    buttonLabel = object->GetComponentInChildren<runtime::Text>(true);
  }
  auto text = [&rt](const char* name) -> runtime::Text* {
    GameObject* object = rt.Find(name);
    return object == nullptr ? nullptr : object->GetComponent<runtime::Text>();
  };
  textComunicationTitle = text("Notificacion_Titulo");
  textComunication = text("Notificacion_Mensaje");
  textTimer = text("Notificacion_Tiempo");
  if (GameObject* audio = rt.Find("Audio_Menu")) {
    audioMenu = audio->GetComponent<runtime::SoundSource>();
  }
  exitMenuImage = menus::FindCover(rt);
  // Missing objects are only logged. The window goes on without them, which is why the methods
  // test each scene pointer before using it.
  if (backgroundImage == nullptr || textComunication == nullptr || buttonAction == nullptr) {
    log::Line("Notificaciones: faltan objetos de la ventana en la escena");
  }
}

void NotificationWindowManager::Start() {
  // Step 2.
  elapsedTime = {};
  maxTimeToReconnect = kMaxTimeToReconnect;
  if (playerProfile->normalMatchInCourse == 0 && playerProfile->tournamentMatchInCourse == 0) {
    Hide();
    return;
  }
  disconnectTime = DisconnectMoment(*playerProfile);
  elapsedTime = Now() - disconnectTime;
  // This must be settled before the window is shown, because the texts depend on it: 60 s after
  // the disconnection a return is offered, while at exactly 85 s the match is already reported as
  // lost.
  notificationTimerIsActive = elapsedTime < maxTimeToReconnect;
  ShowNotificationWindow(true);
}

bool NotificationWindowManager::WindowShown() const {
  return backgroundImage != nullptr && backgroundImage->gameObject().activeSelf();
}

void NotificationWindowManager::Hide() {
  // The opening routine has to stop first; left running, it would bring the contents back and
  // enable the button after the window was closed.
  StopRoutine(windowIn_);
  if (backgroundImage != nullptr) backgroundImage->gameObject().SetActive(false);
}

void NotificationWindowManager::SetButtonLabel(const std::string& label) {
  if (buttonLabel != nullptr) buttonLabel->text = label;
}

void NotificationWindowManager::SetButtonUsable(bool usable) {
  if (buttonAction != nullptr) buttonAction->interactable = usable;
}

// --- The texts --------------------------------------------------------------------------------

void NotificationWindowManager::SetMessageToShow(const std::string& titleMessage,
                                                 const std::string& primaryMessage,
                                                 const std::string& secondaryMessage,
                                                 const std::string& linkDePago) {
  // Set anew with each message, so one without a link cancels an earlier payment. The old address
  // may remain, as it is read only while this flag is set.
  mercadoPagoPayment = !linkDePago.empty();
  if (!linkDePago.empty()) mercadoPagoURL = linkDePago;
  if (textTimer != nullptr) textTimer->text = secondaryMessage;
  if (textComunicationTitle != nullptr) textComunicationTitle->text = titleMessage;
  if (textComunication != nullptr) textComunication->text = primaryMessage;
}

// Call it after SetMessageToShow: the button label depends on the payment flag set there. The
// profile's match state is not consulted, so the message stays as given.
void NotificationWindowManager::ShowTournamentNotificationWindow() {
  if (backgroundImage != nullptr) backgroundImage->gameObject().SetActive(true);
  // The button says what it does: with a payment link it opens the page.
  SetButtonLabel(mercadoPagoPayment ? kButtonPay : kButtonAccept);
  if (textTimer != nullptr) textTimer->text.clear();
  PlayWindowIn();
}

void NotificationWindowManager::ShowNotificationWindow(bool avoidTrivia) {
  if (backgroundImage != nullptr) backgroundImage->gameObject().SetActive(true);
  UpdateNotificationWindow(avoidTrivia);
  PlayWindowIn();
}

void NotificationWindowManager::PlayWindowIn() {
  // The contents wait for the backdrop from this frame on.
  if (animationObjects != nullptr) animationObjects->SetActive(false);
  SetButtonUsable(false);
  if (backgroundImage != nullptr) backgroundImage->SetAlpha(0);
  // Reopening during the fade would otherwise leave two routines raising the same backdrop.
  StopRoutine(windowIn_);
  windowIn_ = StartRoutine(WindowIn());
}

void NotificationWindowManager::UpdateNotificationWindow(bool avoidTrivia) {
  // This also keeps the "Reconectando..." text, written when the button was pressed, from being
  // overwritten during the search.
  if (Searching(runtime())) return;
  auto message = [this](const char* text) {
    if (textComunication != nullptr) textComunication->text = text;
  };
  // Step 3.1.
  if (textTimer != nullptr) textTimer->gameObject().SetActive(true);
  // Step 3.2.
  if (playerProfile->mustAnswerTrivia != 0 && !avoidTrivia) {
    message(kMustAnswerTrivia);
    SetButtonLabel(kButtonTrivia);
    if (textTimer != nullptr) textTimer->gameObject().SetActive(false);
    return;
  }
  if (playerProfile->tournamentMatchInCourse != 0) {
    // Step 3.3.
    if (notificationTimerIsActive) {
      message(kReturnToTournament);
      SetButtonLabel(kButtonReturn);
      // Returning here skips the clearing at the end, because Update keeps writing the countdown
      // into that line.
      return;
    }
    message(kDisqualified);
    SetButtonLabel(kButtonAccept);
  } else if (playerProfile->normalMatchInCourse != 0) {
    // Step 3.4.
    if (textComunicationTitle != nullptr) textComunicationTitle->text = kOnlineTitle;
    if (notificationTimerIsActive) {
      message(kReturnToOnline);
      SetButtonLabel(kButtonReturn);
      return;
    }
    message(kLeftOnline);
    SetButtonLabel(kButtonUnderstood);
  } else {
    // Step 3.5.
    SetButtonLabel(mercadoPagoPayment ? kButtonPay : kButtonAccept);
  }
  // Step 3.6.
  if (textTimer != nullptr) textTimer->text.clear();
}

void NotificationWindowManager::ConnectionIssues() {
  if (!WindowShown()) return;
  // The press that began the reconnection disabled the button. The match marks are untouched here,
  // so pressing again takes the same branch as before.
  SetButtonUsable(true);
  if (textComunication != nullptr) textComunication->text = kCheckConnection;
  SetButtonLabel(kButtonRetry);
  if (textTimer != nullptr) textTimer->text.clear();
}

void NotificationWindowManager::TheTournamentRoomIsNotThere() {
  notificationTimerIsActive = false;
  // The marks change before the texts are chosen: with the trivia mark set and the argument false,
  // the trivia announcement wins over any match.
  playerProfile->tournamentMatchInCourse = 0;
  playerProfile->mustAnswerTrivia = 1;
  playerProfile->SaveNotificationData();
  UpdateNotificationWindow(false);
}

// --- The countdown ----------------------------------------------------------------------------

void NotificationWindowManager::Update() {
  // Step 4.
  if (!notificationTimerIsActive) return;
  // Measured from the stored moment each frame instead of summing frame times, so time spent
  // suspended or in slow frames still counts.
  elapsedTime = Now() - disconnectTime;
  if (elapsedTime < kLostAfter) {
    if (textTimer != nullptr) textTimer->text = CountdownText(elapsedTime);
    return;
  }
  if (textTimer != nullptr) textTimer->text.clear();
  // Cleared before the texts are chosen, since the flag decides between the return offer and the
  // lost-match message. It also makes this happen once per countdown.
  notificationTimerIsActive = false;
  UpdateNotificationWindow(false);
}

// --- The button -------------------------------------------------------------------------------

void NotificationWindowManager::ButtonAction() {
  // Step 5.
  if (audioMenu != nullptr) audioMenu->PlayOneShot(clipButtonIn);
  // Blocks a second press while the action runs; the opening routine or ConnectionIssues enables
  // it again.
  SetButtonUsable(false);
  auto reconnect = [this] {
    if (textComunication != nullptr) textComunication->text = kReconnecting;
    if (OnlineSession* session = OnlineSession::Of(runtime())) {
      session->Connect();
    } else {
      log::Line("Notificaciones: este programa no tiene sesión en línea");
    }
  };
  if (playerProfile->mustAnswerTrivia != 0) {
    // Step 5.1.
    if (exitMenuImage != nullptr) {
      StartRoutine(menus::FadeInExitImage(kLeaveSeconds, *exitMenuImage, kTriviaScene));
    } else {
      runtime().LoadScene(kTriviaScene);
    }
  } else if (playerProfile->tournamentMatchInCourse != 0) {
    // Step 5.2. Once disqualified, the notice is dismissed as a lost normal match is.
    if (notificationTimerIsActive) {
      reconnect();
    } else {
      // Without this the match would still be marked in course, and the next Start would open the
      // window again. The save at the end of the method covers the change.
      playerProfile->tournamentMatchInCourse = 0;
      Hide();
    }
  } else if (playerProfile->normalMatchInCourse != 0) {
    // Step 5.3.
    if (notificationTimerIsActive) {
      reconnect();
    } else {
      playerProfile->normalMatchInCourse = 0;
      Hide();
    }
  } else {
    // Step 5.4.
    if (mercadoPagoPayment) {
      if (!runtime().OpenURL(mercadoPagoURL)) {
        log::Line("Notificaciones: no se pudo abrir la página de pago");
      }
      // Cleared even if the page could not be opened, so a later showing does not offer the same
      // payment unless a new link is set.
      mercadoPagoPayment = false;
    }
    thereAreMessagesToShow = false;
    Hide();
  }
  playerProfile->SaveNotificationData();
}

// --- The window-in routine --------------------------------------------------------------------

Routine NotificationWindowManager::WindowIn() {
  // Step 6.
  if (animationObjects != nullptr) animationObjects->SetActive(false);
  if (backgroundImage != nullptr) {
    backgroundImage->SetAlpha(0);
    // Opacity rises by the frame time over 0.5 s, so reaching 0.65 takes about 0.33 s: at 60
    // frames a second each step adds about 0.033 and the twentieth is cut to exactly 0.65.
    while (backgroundImage->alpha() < kBackdropAlpha) {
      co_await NextFrame{};
      const float raised = backgroundImage->alpha() + runtime().time().deltaTime / kBackdropSeconds;
      backgroundImage->SetAlpha(raised < kBackdropAlpha ? raised : kBackdropAlpha);
    }
  }
  co_await WaitSeconds{kContentsDelaySeconds};
  // The animator sits on this panel, so the panel is made active before its trigger is set.
  if (animationObjects != nullptr) animationObjects->SetActive(true);
  SetButtonUsable(true);
  if (animComunicationPanel != nullptr) animComunicationPanel->SetTrigger("WindowIn");
}

}  // namespace truco::online
