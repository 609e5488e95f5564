/*
 * Runs the trivia screen: it draws a question not asked before, times the answer and records it in
 * one of three trials. Awake loads the table and draws, Start shows the question, and Update runs
 * the clock. A click or a timeout ends in RightAnswer or WrongAnswer; a wrong first or second
 * trial reloads this scene for another try, while a right answer or a third miss goes to
 * TriviaResult. That moves the tournament state on, reports it and returns to the main menu.
 * TriviaPlayerData carries trials and asked questions across the reloads, with 0 for open, 1 for
 * right and -1 for wrong.
 */
#include "trivia/TriviaManager.h"

#include <algorithm>
#include <array>

#include "engine/Log.h"
#include "engine/Random.h"
#include "engine/Routine.h"
#include "menus/CoverFades.h"
#include "online/OnlineSession.h"
#include "profile/PlayerProfile.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "services/Commands.h"
#include "services/ServicesConstants.h"
#include "tools/concurrency/EngineThreadingObject.h"
#include "tools/rest/RestCommandExecutor.h"
#include "tournaments/TournamentTitle.h"
#include "tournaments/UserMetaTournamentDecoder.h"

namespace truco::trivia {

using Tools::REST::Commands::RestCommandExecutor;
using tournaments::UserMetaTournamentDecoder;

namespace {

std::shared_ptr<RestCommandExecutor> NewExecutor() {
  return std::make_shared<RestCommandExecutor>(Services::ServicesConstants::SERVICES_BASE_URI());
}

// The first component of type T in or under the object tagged `tag`.
template <class T>
T* UnderTag(runtime::Runtime& rt, const char* tag) {
  // Both misses are logged and give null, so a screen with a missing object keeps working without
  // it; users of the result must test it.
  runtime::GameObject* object = rt.FindWithTag(tag);
  if (object == nullptr) {
    log::Line("Trivia: falta el objeto con la etiqueta ", tag);
    return nullptr;
  }
  T* found = object->GetComponentInChildren<T>(true);
  if (found == nullptr)
    log::Line("Trivia: el objeto con la etiqueta ", tag, " no tiene lo esperado");
  return found;
}

constexpr const char* kNoQuestionText = "No hay preguntas para la Trivia.\nVolvé al menú.";

}  // namespace

TriviaManager::TriviaManager() : executor(NewExecutor()) {}

// Copies the configured clips, sprites, time and table name, and gives the copy its own executor.
// Members not listed start from their defaults, so a copy takes over neither the question in
// progress nor the scene objects that were found.
TriviaManager::TriviaManager(const TriviaManager& other)
    : ComponentOf(other),
      clipClicButton(other.clipClicButton),
      clipRightAnswer(other.clipRightAnswer),
      clipWrongAnswer(other.clipWrongAnswer),
      timeToAnswer(other.timeToAnswer),
      rightAnswer(other.rightAnswer),
      wrongAnswer(other.wrongAnswer),
      triviaCSV(other.triviaCSV),
      executor(NewExecutor()) {}

TriviaManager::~TriviaManager() = default;

void TriviaManager::BindMethods() {
  // The text is the name the method is looked up by, so renaming the C++ method does not change
  // it.
  RegisterMethod("ButtonA", [this] { ButtonA(); });
  RegisterMethod("ButtonB", [this] { ButtonB(); });
  RegisterMethod("ButtonC", [this] { ButtonC(); });
  RegisterMethod("ReturnToMainMenu", [this] { ReturnToMainMenu(); });
}

// Step 1. The screen's lifecycle.

void TriviaManager::Awake() {
  runtime::Runtime& rt = runtime();
  Tools::Concurrency::EngineThreadingComponent::EnsureCreated(rt);
  playerProfile = &PlayerProfile::Instance(rt);
  triviaPlayerData = &TriviaPlayerData::Instance(rt);
  if (auto text = rt.resources().LoadText(runtime::AssetKind::Text, triviaCSV)) {
    triviaData.Load(*text);
  } else {
    // An unreadable asset becomes an empty table, which skips the draw below and makes Start show
    // kNoQuestionText.
    triviaData.Load("");
  }
  FindObjects();

  // Step 2. The draw: rows 0 .. NumRows() - 2 (the last row is never drawn), again once a frame
  // while it falls on a question already asked in this trivia.
  if (triviaData.NumRows() < 2) {
    log::Line("Trivia: la tabla de preguntas no tiene filas para sortear");
    return;
  }
  const int first = DrawIndex();
  if (!AcceptIndex(first)) {
    // The object is passed as a parameter because a capture would live in this temporary lambda,
    // which is gone by the time the routine resumes in a later frame.
    StartRoutine([](TriviaManager& self) -> Routine {
      while (true) {
        co_await NextFrame{};
        if (self.AcceptIndex(self.DrawIndex())) co_return;
      }
    }(*this));
  }
}

void TriviaManager::FindObjects() {
  runtime::Runtime& rt = runtime();
  if (runtime::GameObject* audio = rt.Find("Audio_Menu")) {
    audioMenu = audio->GetComponent<runtime::SoundSource>();
  }
  // The bar is the last picture under its panel (drawn over its track).
  if (runtime::GameObject* top = rt.FindWithTag("Panel_Top")) {
    const auto pictures = top->GetComponentsInChildren<runtime::Picture>(true);
    if (!pictures.empty()) timeBar = &pictures.back()->gameObject();
  }
  if (timeBar == nullptr) log::Line("Trivia: falta la barra de tiempo");
  // Emptied first so that another call does not list the same marks twice.
  playedPoints.clear();
  if (runtime::GameObject* played = rt.FindWithTag("Played")) {
    for (runtime::GameObject* child : played->Children()) {
      if (auto* picture = child->GetComponent<runtime::Picture>()) playedPoints.push_back(picture);
    }
  }
  optionButtons.clear();
  if (runtime::GameObject* buttons = rt.FindWithTag("Various_Buttons")) {
    for (runtime::GameObject* child : buttons->Children()) {
      if (auto* button = child->GetComponent<runtime::Button>()) optionButtons.push_back(button);
    }
  }
  // Only logged: Mark and ShowQuestion check their indexes against the list sizes, so a wrong
  // count leaves marks or labels out instead of reading past the end.
  if (playedPoints.size() != 3 || optionButtons.size() != 3) {
    log::Line("Trivia: la pantalla necesita tres marcas y tres botones de respuesta");
  }
  answerText = UnderTag<runtime::Text>(rt, "Panel_Messages");
  tournamentTitleText = UnderTag<runtime::Text>(rt, "TournamentInfo_Menu");
  exitMenuImage = menus::FindCover(rt);
}

void TriviaManager::Start() {
  // From here on AcceptIndex shows a question itself. Before this, during Awake, it leaves that to
  // Start.
  started_ = true;
  // The match that led here is over: its online session ends.
  if (online::OnlineSession* session = online::OnlineSession::Of(runtime())) session->Disconnect();
  // Repaints the misses of earlier tries, since the scene was reloaded after each: with trials -1,
  // 0, 0 only the first mark is set to wrong.
  const std::array<int32_t, 3> trials = {triviaPlayerData->trial1, triviaPlayerData->trial2,
                                         triviaPlayerData->trial3};
  for (size_t attempt = 0; attempt < 3; ++attempt) {
    if (trials[attempt] == -1) Mark(attempt, wrongAnswer);
  }
  if (tournamentTitleText != nullptr) {
    tournamentTitleText->text = TournamentTitle(playerProfile->tournamentName);
  }
  // With enough rows but no index yet, the routine from Awake is still drawing; neither branch
  // runs, and AcceptIndex shows the question later.
  if (triviaIndx >= 0) {
    ShowQuestion();
  } else if (triviaData.NumRows() < 2) {
    if (answerText != nullptr) answerText->text = kNoQuestionText;
    for (runtime::Button* button : optionButtons) button->interactable = false;
  }
  if (exitMenuImage != nullptr)
    StartRoutine(menus::FadeOutExitImage(kUncoverSeconds, *exitMenuImage));
}

std::string TriviaManager::TournamentTitle(const std::string& tournamentName) {
  // The namespace is needed: the bare name would find this member and call itself without end.
  return tournaments::TournamentTitle(tournamentName);
}

void TriviaManager::Update() {
  // Escape (the phone's back key) does what Volver does, unless the screen is already on its
  // way out or waiting for the report's answer.
  if (runtime().input().GetKeyDown(runtime::Key::Escape) && !leaving_ && !fadingImage) {
    ReturnToMainMenu();
    return;
  }
  // Stops the clock after an answer and keeps it from starting before a question is drawn, so
  // waiting for the draw costs no answer time.
  if (playerHasAnswered || triviaIndx < 0) return;
  timer += static_cast<float>(runtime().time().deltaTime);
  if (timeBar != nullptr) {
    // The fraction of time left: with timeToAnswer 10 and timer 2.5 the bar is 0.75 wide. The
    // clamp keeps the last frame from giving a negative width, and the test avoids dividing by
    // zero.
    const float left = timeToAnswer > 0 ? std::max(0.0f, 1 - timer / timeToAnswer) : 0.0f;
    timeBar->localScale = {left, 1, timeBar->localScale.z};
  }
  if (timer > timeToAnswer) {
    // Set before WrongAnswer so that a late click or the next frame cannot use up a second trial.
    playerHasAnswered = true;
    for (runtime::Button* button : optionButtons) button->interactable = false;
    Play(clipWrongAnswer);
    WrongAnswer();
  }
}

// Step 3. The draw of the question.

int TriviaManager::DrawIndex() {
  // With 10 rows this draws 0 to 8. It needs at least two rows, which Awake checks, and the loop
  // in AcceptIndex must use the same upper bound.
  const int index = SharedRandom().Range(0, triviaData.NumRows() - 1);
  log::Line("Trivia Indx: ", index);
  log::Line("Trivia Indx 1: ", triviaPlayerData->indx1);
  log::Line("Trivia Indx 2: ", triviaPlayerData->indx2);
  log::Line("Trivia Indx 3: ", triviaPlayerData->indx3);
  return index;
}

bool TriviaManager::IsAskedBefore(int index) const {
  // A slot not used yet must hold a number that is no row, or that row would count as asked.
  return index == triviaPlayerData->indx1 || index == triviaPlayerData->indx2 ||
         index == triviaPlayerData->indx3;
}

// Returns false only when a new draw can help. Otherwise it adopts the index, remembers it and
// returns true, which ends the drawing.
bool TriviaManager::AcceptIndex(int index) {
  if (IsAskedBefore(index)) {
    // With every drawable row already asked the draw would never settle: ask one again.
    bool anotherLeft = false;
    // With 3 rows only 0 and 1 can be drawn; if both were asked, no other is left and the drawn
    // one is accepted again.
    for (int row = 0; row < triviaData.NumRows() - 1 && !anotherLeft; ++row) {
      anotherLeft = !IsAskedBefore(row);
    }
    if (anotherLeft) return false;
    log::Line("Trivia: no quedan preguntas sin hacer; se repite una");
  }
  triviaIndx = index;
  TriviaPlayerData& memory = *triviaPlayerData;
  // The index goes to the slot of the first open trial: with trial1 at -1 and trial2 at 0 it is
  // stored in indx2.
  if (memory.trial1 == 0) {
    memory.indx1 = index;
  } else if (memory.trial2 == 0) {
    memory.indx2 = index;
  } else if (memory.trial3 == 0) {
    memory.indx3 = index;
  }
  // Saved at the draw, before an answer exists, so the question counts as asked even if the player
  // leaves without answering.
  memory.SaveData();
  if (started_) ShowQuestion();
  return true;
}

void TriviaManager::ShowQuestion() {
  const TriviaData::Row* row = triviaData.GetAt(triviaIndx);
  if (row == nullptr) return;
  if (answerText != nullptr) answerText->text = row->trivia;
  // Answers are matched to buttons by position, so the order of the children under
  // "Various_Buttons" decides which answer each button shows.
  const std::array<const std::string*, 3> answers = {&row->a0, &row->a1, &row->a2};
  for (size_t i = 0; i < optionButtons.size() && i < 3; ++i) {
    if (auto* label = optionButtons[i]->gameObject().GetComponentInChildren<runtime::Text>(true)) {
      label->text = *answers[i];
    }
  }
}

// Step 4. Answering.

void TriviaManager::Play(const std::string& clip) const {
  if (audioMenu != nullptr) audioMenu->PlayOneShot(clip);
}

void TriviaManager::Mark(size_t attempt, const std::string& sprite) {
  if (attempt < playedPoints.size()) playedPoints[attempt]->sprite = sprite;
}

void TriviaManager::Answer(const char* choice) {
  // Ignores a second click, a click after the timeout and a click before a question is drawn, so
  // one question uses at most one trial.
  if (playerHasAnswered || triviaIndx < 0) return;
  playerHasAnswered = true;
  for (runtime::Button* button : optionButtons) {
    button->disabledSprite = button->pressedSprite;
    button->interactable = false;
  }
  const TriviaData::Row* row = triviaData.GetAt(triviaIndx);
  // Compares text, so choice must be "0", "1" or "2", the values TriviaData::Load accepts. A
  // missing row counts as a wrong answer.
  if (row != nullptr && row->correct == choice) {
    Play(clipRightAnswer);
    RightAnswer();
  } else {
    Play(clipWrongAnswer);
    WrongAnswer();
  }
}

void TriviaManager::RightAnswer() {
  TriviaPlayerData& memory = *triviaPlayerData;
  int32_t* trials[3] = {&memory.trial1, &memory.trial2, &memory.trial3};
  for (size_t attempt = 0; attempt < 3; ++attempt) {
    // Finds the first open trial: after one miss, with trials -1, 0, 0, the second becomes 1 and
    // the trivia is finished.
    if (*trials[attempt] != 0) continue;
    Mark(attempt, rightAnswer);
    *trials[attempt] = 1;
    memory.SaveData();
    TriviaResult();
    return;
  }
}

void TriviaManager::WrongAnswer() {
  TriviaPlayerData& memory = *triviaPlayerData;
  int32_t* trials[2] = {&memory.trial1, &memory.trial2};
  for (size_t attempt = 0; attempt < 2; ++attempt) {
    if (*trials[attempt] != 0) continue;
    Mark(attempt, wrongAnswer);
    *trials[attempt] = -1;
    memory.SaveData();
    // Loads this same scene again. The trial was saved just before, so the new screen marks the
    // miss and draws for the next one.
    Leave(kRetrySeconds, kSceneName);
    return;
  }
  // Reached once the first two trials are used; a third miss has no retry and goes on to the
  // result.
  if (memory.trial3 == 0) {
    Mark(2, wrongAnswer);
    memory.trial3 = -1;
    memory.SaveData();
  }
  TriviaResult();
}

void TriviaManager::Leave(float seconds, const std::string& scene) {
  // Set first, so that Update ignores Escape while the screen is fading out.
  leaving_ = true;
  // Without a cover there is nothing to fade, so the scene changes at once and the delay is
  // dropped.
  if (exitMenuImage == nullptr) {
    runtime().LoadScene(scene);
    return;
  }
  exitMenuImage->gameObject().SetActive(true);
  menus::CoverAndLeaveOptions options;
  options.waitBefore = seconds;
  StartRoutine(menus::FadeInExitImage(seconds, *exitMenuImage, scene, options));
}

void TriviaManager::ReturnToMainMenu() {
  // Leaves the trials and mustAnswerTrivia as they are; going back to the menu does not count as
  // an answer.
  Play(clipClicButton);
  Leave(kLeaveSeconds, kMainMenuScene);
}

// Step 5. The outcome and its report.

void TriviaManager::TriviaResult() {
  PlayerProfile& profile = *playerProfile;
  // The match is settled and the trivia answered, so the pending marks are cleared and saved
  // before the report, whatever its result.
  profile.normalMatchInCourse = 0;
  profile.tournamentMatchInCourse = 0;
  profile.mustAnswerTrivia = 0;
  profile.SaveNotificationData();
  // Also serves as the mark that a result is already being handled, so the state is not advanced
  // and reported twice.
  if (fadingImage) return;

  // Only a third miss sets trial3 to -1, so trials -1, 1, 0 count as right and -1, -1, -1 as
  // wrong. It is read before ResetData so that the reset cannot affect the verdict.
  const bool right = triviaPlayerData->trial3 != -1;
  log::Line(right ? "Trivia: contestaste bien!" : "Trivia: contestaste mal!");
  const int32_t next = UserMetaTournamentDecoder::TellMeMyNextStateAfterAnswerTrivia(
      profile.myTournamentState, right);
  if (right) triviaPlayerData->ResetData();
  // Blocks Escape in Update until the answer to the report arrives, since Leave has not been
  // called yet at that point.
  fadingImage = true;
  if (next == UserMetaTournamentDecoder::kNoTriviaOutcome) {
    // A state that owes no trivia has no outcome to report; keep it rather than store -999.
    log::Line("Trivia: el estado ", profile.myTournamentState,
              " no espera una Trivia; no se informa al backend");
    Leave(kReportSeconds, kMainMenuScene);
    return;
  }
  // Stored and saved before the request goes out. State 105 with a right answer becomes 103 here,
  // and a failed report does not undo it.
  profile.myTournamentState = next;
  profile.SaveMyTournamentState();
  log::Line("Llamo al servicio del backend");
  executor->Execute(
      Services::Commands::UpdatePlayerStateCommand(profile.mail, profile.tournamentID, next),
      [this](const Tools::REST::Commands::Result<bool>& result) {
        UpdatePlayerStateResponse(result);
      });
}

void TriviaManager::UpdatePlayerStateResponse(const Tools::REST::Commands::Result<bool>& result) {
  const auto& status = result.Status;
  // The status only decides what is logged and shown. Both cases go on to the main menu, so a
  // failed report does not hold the player on this screen.
  if (status.Value != 200) {
    log::Line("Trivia | Valor: ", status.Value, " Nombre: ", status.Name,
              " Descripcion: ", status.Description);
    if (answerText != nullptr) {
      answerText->text =
          "[Error Trivia]\nUpdatePlayerStateResponse\nCod [" + std::to_string(status.Value) + "]";
    }
  } else {
    log::Line("Trivia | Estado del jugador recibido con éxito");
  }
  Leave(kReportSeconds, kMainMenuScene);
}

void RegisterTriviaScreen() {
  // Uses the same scene name that WrongAnswer passes to Leave, which is how a retry comes back to
  // this controller.
  runtime::ControllerRegistry::Register<TriviaManager>(TriviaManager::kSceneName);
}

}  // namespace truco::trivia
