/*
 * Keeps a two-sided tally whose handlers change the points or the target and then bring the screen
 * back in line with those numbers. Awake looks up the scene's objects and keeps pointers to them,
 * and the later methods skip an optional one that was not found. UpdateScoreboard caps the points
 * and turns them into marks through DrawList, while CheckForAWinner derives the result ribbon and
 * the state of the plus buttons. Marks come and go through tweens, and hiding_ records those still
 * active but shrinking away, so code that shows, hides or clears a mark has to keep that set in
 * step with its tween.
 */
#include "scorekeeper/ScoreboardManager.h"

#include <algorithm>

#include "engine/Log.h"
#include "menus/CoverFades.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"

namespace truco::scorekeeper {

using runtime::GameObject;

namespace {
// Under "Various_Buttons": our plus and minus, the rival's plus and minus, then restart,
// target and exit, which are not plus/minus buttons.
constexpr size_t kPlusMinusButtons = 4;
// An index into the full list of buttons, whereas the two below also index plusMinusButtons, which
// holds only the first four.
constexpr size_t kTargetButton = 5;
constexpr size_t kMyPlus = 0;
constexpr size_t kEnemyPlus = 2;
// "Panel_Top" holds the two titles before the two counters.
constexpr size_t kTitleTexts = 2;
constexpr int32_t kShortMatch = 15;
constexpr int32_t kLongMatch = 30;
}  // namespace

// Handlers are registered under plain strings, so renaming a method here does not rename what it
// is looked up by.
void ScoreboardManager::BindMethods() {
  RegisterMethod("MyPlusButton", [this] { MyPlusButton(); });
  RegisterMethod("MyMinusButton", [this] { MyMinusButton(); });
  RegisterMethod("EnemyPlusButton", [this] { EnemyPlusButton(); });
  RegisterMethod("EnemyMinusButton", [this] { EnemyMinusButton(); });
  RegisterMethod("RestartButton", [this] { RestartButton(); });
  RegisterMethod("AskRestart", [this] { AskRestart(); });
  RegisterMethod("ConfirmRestart", [this] { ConfirmRestart(); });
  RegisterMethod("CancelRestart", [this] { CancelRestart(); });
  RegisterMethod("ChangeMaxPointsButton", [this] { ChangeMaxPointsButton(); });
  RegisterMethod("ExitButton", [this] { ExitButton(); });
}

std::vector<GameObject*> ScoreboardManager::SortedMarks(const std::string& tag) const {
  std::vector<GameObject*> marks = runtime().FindGameObjectsWithTag(tag);
  // Names compare as text, not as numbers: "m10" would sort before "m2", so numbered marks need
  // zero padding to keep mark i on point i + 1. Marks with equal names stay in the order they were
  // found.
  std::stable_sort(marks.begin(), marks.end(),
                   [](const GameObject* a, const GameObject* b) { return a->name() < b->name(); });
  return marks;
}

void ScoreboardManager::Awake() {
  runtime::Runtime& rt = runtime();

  // Step 1. The starting target comes from the profile.
  playerProfile = &PlayerProfile::Instance(rt);
  playerProfileObjects = PlayerProfileObjects::Load(rt.resources().root());
  if (playerProfileObjects) {
    maxPoints = playerProfileObjects->PointsAt(playerProfile->pointsIndx);
  } else {
    log::Line("Scoreboard: sin la lista de puntos, el tablero empieza a ", kShortMatch);
    maxPoints = kShortMatch;
  }
  if (GameObject* audio = rt.Find("Audio_Scoreboard")) {
    audioScoreboard = audio->GetComponent<runtime::SoundSource>();
  }

  // Step 2. The counters' texts.
  scoreText.clear();
  if (GameObject* top = rt.FindWithTag("Panel_Top")) {
    std::vector<runtime::Text*> texts = top->GetComponentsInChildren<runtime::Text>(true);
    // With two texts or fewer there is no counter to keep and scoreText stays empty.
    // UpdateScoreText writes only when at least two counters are left, which takes four texts
    // under the panel.
    if (texts.size() > kTitleTexts) scoreText.assign(texts.begin() + kTitleTexts, texts.end());
  }
  for (runtime::Text* text : scoreText) text->text = std::to_string(0);

  // Step 3. The cover uncovers.
  if (GameObject* finish = rt.FindWithTag("Finish")) {
    exitImage = finish->GetComponentInChildren<runtime::Picture>(true);
  }
  if (exitImage != nullptr) StartRoutine(menus::FadeOutExitImage(kUncoverSeconds, *exitImage));

  // Step 4. The end-of-match picture stays hidden.
  if (GameObject* end = rt.FindWithTag("EndMatchObjects")) {
    endMacthImage = end->GetComponentInChildren<runtime::Picture>(true);
  }
  if (endMacthImage != nullptr) endMacthImage->gameObject().SetActive(false);

  // Step 5. The plus and minus buttons, and the target button's text.
  plusMinusButtons.clear();
  if (GameObject* various = rt.FindWithTag("Various_Buttons")) {
    std::vector<runtime::Button*> buttons = various->GetComponentsInChildren<runtime::Button>(true);
    // The min keeps the end iterator inside the list when the scene has fewer than four buttons.
    // CheckForAWinner then finds the short list and leaves the buttons alone.
    plusMinusButtons.assign(buttons.begin(),
                            buttons.begin() + std::min(buttons.size(), kPlusMinusButtons));
    if (buttons.size() > kTargetButton) {
      maxPointButtonText =
          buttons[kTargetButton]->gameObject().GetComponentInChildren<runtime::Text>(true);
    }
  }
  if (plusMinusButtons.size() < kPlusMinusButtons) {
    log::Line("Scoreboard: faltan botones bajo \"Various_Buttons\"");
  } else {
    runtime::Button& myPlus = *plusMinusButtons[kMyPlus];
    // Remembered before the first CheckForAWinner below, which writes this picture back to both
    // plus buttons whenever play is open. When the button names no normal picture of its own, the
    // one its Picture component shows is taken.
    plusButtonNormalSprite = myPlus.normalSprite;
    if (plusButtonNormalSprite.empty()) {
      if (auto* picture = myPlus.gameObject().GetComponent<runtime::Picture>()) {
        plusButtonNormalSprite = picture->sprite;
      }
    }
  }

  // Step 6. The four lists of marks.
  myPointsObjects15 = SortedMarks("15_MyPoints");
  enemyPointsObjects15 = SortedMarks("15_EnemyPoints");
  myPointsObjects30 = SortedMarks("30_MyPoints");
  enemyPointsObjects30 = SortedMarks("30_EnemyPoints");
  if (enemyPointsObjects15.size() != myPointsObjects15.size() ||
      enemyPointsObjects30.size() != myPointsObjects30.size()) {
    log::Line("Scoreboard: las listas de marcas de los dos jugadores no tienen el mismo largo");
  }

  // Step 7.
  CleanScoreboard();
  ShowTarget();
  ShowBoardFrames();
  CheckForAWinner();
}

void ScoreboardManager::Play(const std::string& clip) const {
  if (audioScoreboard != nullptr) audioScoreboard->PlayOneShot(clip);
}

void ScoreboardManager::ShowTarget() {
  if (maxPointButtonText != nullptr) maxPointButtonText->text = std::to_string(maxPoints);
}

void ScoreboardManager::ShowBoardFrames() {
  if (GameObject* board15 = runtime().Find("Tablero_15"))
    board15->SetActive(maxPoints == kShortMatch);
  // Any target other than 15 uses the larger board, the same split UpdateScoreboard makes when it
  // picks the mark lists.
  if (GameObject* board30 = runtime().Find("Tablero_30"))
    board30->SetActive(maxPoints != kShortMatch);
}

// Handlers ---------------------------------------------------------------------------------

void ScoreboardManager::MyPlusButton() {
  Play(clipPointIn);
  // Stops at the target: at 14 of 15 a press gives 15, and a further call leaves it at 15.
  myPoints = myPoints < maxPoints ? myPoints + 1 : maxPoints;
  UpdateScoreboard();
  CheckForAWinner();
}

void ScoreboardManager::MyMinusButton() {
  Play(clipPointOut);
  // Stops at zero. The minus buttons are not disabled at the end of a match, so going from 15 back
  // to 14 hides the ribbon and reopens play.
  myPoints = myPoints > 0 ? myPoints - 1 : 0;
  UpdateScoreboard();
  CheckForAWinner();
}

void ScoreboardManager::EnemyPlusButton() {
  Play(clipPointIn);
  enemyPoints = enemyPoints < maxPoints ? enemyPoints + 1 : maxPoints;
  UpdateScoreboard();
  CheckForAWinner();
}

void ScoreboardManager::EnemyMinusButton() {
  Play(clipPointOut);
  enemyPoints = enemyPoints > 0 ? enemyPoints - 1 : 0;
  UpdateScoreboard();
  CheckForAWinner();
}

void ScoreboardManager::RestartButton() {
  Play(clipPointOut);
  myPoints = 0;
  enemyPoints = 0;
  // Works from the points alone, so it can run before the marks are cleared. CleanScoreboard then
  // removes them at once, without the shrinking tween.
  CheckForAWinner();
  CleanScoreboard();
}

namespace {
GameObject* RestartQuestion(runtime::Runtime& rt) {
  return rt.Find("Panel_Reiniciar");
}
}  // namespace

void ScoreboardManager::AskRestart() {
  GameObject* question = RestartQuestion(runtime());
  if (question == nullptr) {
    // A scene without the question panel restarts straight away.
    RestartButton();
    return;
  }
  Play(clipOpenMenu);
  question->SetActive(true);
}

void ScoreboardManager::ConfirmRestart() {
  if (GameObject* question = RestartQuestion(runtime())) question->SetActive(false);
  RestartButton();
}

void ScoreboardManager::CancelRestart() {
  Play(clipOpenMenu);
  if (GameObject* question = RestartQuestion(runtime())) question->SetActive(false);
}

void ScoreboardManager::ChangeMaxPointsButton() {
  Play(clipOpenMenu);
  // Any target other than 30 becomes 30. Going from 30 to 15 with 20 points, CheckForAWinner sees
  // 20 against 15 and ends the match, then UpdateScoreboard cuts the points to 15. Going from 15
  // to 30 with a full 15 reopens play.
  maxPoints = maxPoints == kLongMatch ? kShortMatch : kLongMatch;
  ShowTarget();
  ShowBoardFrames();
  CheckForAWinner();
  UpdateScoreboard();
}

void ScoreboardManager::Update() {
  if (!runtime().input().GetKeyDown(runtime::Key::Escape)) return;
  // An open question is closed first.
  GameObject* question = RestartQuestion(runtime());
  if (question != nullptr && question->activeSelf()) {
    CancelRestart();
  } else {
    ExitButton();
  }
}

void ScoreboardManager::ExitButton() {
  // The flag is never cleared here, so pressing exit or Escape again while the cover closes cannot
  // start a second fade or scene load.
  if (leaving_) return;
  leaving_ = true;
  Play(clipOpenMenu);
  if (exitImage == nullptr) {
    runtime().LoadScene("Menu_Main");
    return;
  }
  exitImage->gameObject().SetActive(true);
  menus::CoverAndLeaveOptions options;
  options.keepCurrentAlpha = true;
  StartRoutine(menus::FadeInExitImage(kLeaveSeconds, *exitImage, "Menu_Main", options));
}

// Drawing ----------------------------------------------------------------------------------

void ScoreboardManager::HideAll(const std::vector<GameObject*>& marks) {
  for (GameObject* mark : marks) {
    // The tween is stopped along with the hiding_ entry, so no animation keeps running on a mark
    // that has just been switched off.
    runtime().tweens().KillTweensOf(*mark);
    hiding_.erase(mark);
    mark->SetActive(false);
  }
}

void ScoreboardManager::CleanScoreboard() {
  HideAll(myPointsObjects15);
  HideAll(enemyPointsObjects15);
  HideAll(myPointsObjects30);
  HideAll(enemyPointsObjects30);
  UpdateScoreText();
}

void ScoreboardManager::UpdateScoreText() {
  // Clamped here as well because CleanScoreboard reaches this without passing through
  // UpdateScoreboard.
  myPoints = std::clamp(myPoints, 0, maxPoints);
  enemyPoints = std::clamp(enemyPoints, 0, maxPoints);
  if (scoreText.size() >= 2) {
    scoreText[0]->text = std::to_string(myPoints);
    scoreText[1]->text = std::to_string(enemyPoints);
  }
}

void ScoreboardManager::UpdateScoreboard() {
  myPoints = std::min(myPoints, maxPoints);
  enemyPoints = std::min(enemyPoints, maxPoints);
  // The board not in play is cleared at once, while the one in play only animates its differences.
  // Switching from 15 to 30 with 7 points drops the 7 small-board marks immediately and grows 7 on
  // the other.
  if (maxPoints == kShortMatch) {
    HideAll(myPointsObjects30);
    HideAll(enemyPointsObjects30);
    DrawList(myPointsObjects15, myPoints);
    DrawList(enemyPointsObjects15, enemyPoints);
  } else {
    HideAll(myPointsObjects15);
    HideAll(enemyPointsObjects15);
    DrawList(myPointsObjects30, myPoints);
    DrawList(enemyPointsObjects30, enemyPoints);
  }
  UpdateScoreText();
}

// A mark on its way out counts as hidden, so a point given back before the hide has finished
// is drawn again instead of vanishing when that hide completes.
void ScoreboardManager::DrawList(const std::vector<GameObject*>& marks, int32_t count) {
  for (size_t index = 0; index < marks.size(); ++index) {
    GameObject& mark = *marks[index];
    const bool shown = mark.activeSelf() && !IsHiding(mark);
    // Marks 0 to count - 1 should be visible. Going from 3 points to 2, marks 0 and 1 are left
    // untouched and only mark 2 starts to hide. Points beyond the end of the list draw nothing.
    if (static_cast<int32_t>(index) < count) {
      if (!shown) TweenShowObject(mark);
    } else if (shown) {
      TweenHideObject(mark);
    }
  }
}

bool ScoreboardManager::IsHiding(const GameObject& mark) const {
  return hiding_.count(&mark) != 0;
}

int ScoreboardManager::CountShown(const std::vector<GameObject*>& marks) const {
  return static_cast<int>(std::count_if(marks.begin(), marks.end(), [this](const GameObject* mark) {
    return mark->activeSelf() && !IsHiding(*mark);
  }));
}

void ScoreboardManager::TweenShowObject(GameObject& mark) {
  runtime().tweens().KillTweensOf(mark);
  hiding_.erase(&mark);
  // Starts from nothing before the mark is activated, so it does not flash at full size, and a
  // mark caught halfway through hiding grows from zero again.
  mark.localScale = {0, 0, 1};
  runtime()
      .tweens()
      .Scale(mark, runtime::Vec3{1, 1, 1}, kMarkSeconds)
      .SetEase(runtime::Ease::OutElastic);
  mark.SetActive(true);
}

void ScoreboardManager::TweenHideObject(GameObject& mark) {
  runtime().tweens().KillTweensOf(mark);
  // The mark stays active until its tween completes, so this entry is what tells DrawList and
  // CountShown to treat it as gone already.
  hiding_.insert(&mark);
  runtime::ObjectRef reference(&mark);
  runtime()
      .tweens()
      .Scale(mark, runtime::Vec3{0, 0, 1}, kMarkSeconds)
      .SetEase(runtime::Ease::OutElastic)
      .OnComplete([this, reference] {
        // The object is looked up again through the reference because it may no longer exist when
        // the tween ends.
        GameObject* target = reference.Get();
        if (target == nullptr) return;
        hiding_.erase(target);
        target->SetActive(false);
      });
}

void ScoreboardManager::CheckForAWinner() {
  const bool playing = myPoints < maxPoints && enemyPoints < maxPoints;
  ShowWinner(playing);
  // The ribbon is already settled by this point; only the button styling needs the full set of
  // four.
  if (plusMinusButtons.size() < kPlusMinusButtons) return;
  for (size_t index : {kMyPlus, kEnemyPlus}) {
    runtime::Button& plus = *plusMinusButtons[index];
    // Both plus buttons lock as soon as either side reaches the target, so the loser cannot gain
    // points after the end.
    plus.interactable = playing;
    if (playing) {
      plus.normalSprite = plusButtonNormalSprite;
    } else {
      // Unusable, it shows its pressed picture.
      plus.disabledSprite = plus.pressedSprite;
    }
    plus.Update();
    // Its sign is dimmed too, so it reads as out of use rather than held down.
    for (runtime::Text* sign : plus.gameObject().GetComponentsInChildren<runtime::Text>(true)) {
      sign->SetAlpha(playing ? 1.0f : kUnusableAlpha);
    }
  }
}

// A counter at the target: the result ribbon says who won (gold for us, grey-blue for them).
void ScoreboardManager::ShowWinner(bool playing) {
  if (endMacthImage == nullptr) return;
  GameObject& ribbon = endMacthImage->gameObject();
  ribbon.SetActive(!playing);
  if (playing) return;
  // Uses >= because ChangeMaxPointsButton gets here before the points are cut to a lowered target.
  const bool weWon = myPoints >= maxPoints;
  endMacthImage->sprite = weWon ? "table/end_won" : "table/end_lost";
  if (GameObject* label = ribbon.FindChild(kWinnerTextName)) {
    if (auto* text = label->GetComponent<runtime::Text>()) {
      text->text = weWon ? kWeWonText : kTheyWonText;
      text->color =
          weWon ? runtime::Color{0.23f, 0.15f, 0.02f, 1} : runtime::Color{1, 0.97f, 0.9f, 1};
    }
  }
}

void RegisterScoreboard() {
  runtime::ControllerRegistry::Register<ScoreboardManager>(ScoreboardManager::kSceneName);
}

}  // namespace truco::scorekeeper
