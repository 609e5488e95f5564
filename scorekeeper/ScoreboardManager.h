// The score keeper ("Score_Board"): a stand-alone tally for a match played with real cards.
// Two counters, ours and the rival's, each with plus and minus buttons, drawn as matchsticks in
// squares of five on a board laid out for a match to 15 or to 30 points.
//
// The screen's objects are found when it wakes: the counters' texts under "Panel_Top" (after
// the two titles), the seven buttons under "Various_Buttons" (our plus and minus, the rival's
// plus and minus, restart, target, exit), the cover under "Finish", the end-of-match picture
// under "EndMatchObjects", and the four lists of marks by their tags, each sorted by object
// name so that mark i stands for point i + 1. The two boards' frames ("Tablero_15",
// "Tablero_30") are shown for the target in play.
//
// The target chosen on this screen is not stored: every opening starts from the profile's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "runtime/Components.h"

namespace truco::scorekeeper {

class ScoreboardManager : public runtime::ComponentOf<ScoreboardManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "ScoreboardManager";
  static constexpr const char* kSceneName = "Score_Board";
  static constexpr float kUncoverSeconds = 0.5f;
  static constexpr float kLeaveSeconds = 1.0f;
  static constexpr float kMarkSeconds = 0.3f;
  static constexpr float kUnusableAlpha = 0.45f;
  // The result ribbon's text, a child of the end-of-match picture.
  static constexpr const char* kWinnerTextName = "Texto_Ganador";
  static constexpr const char* kWeWonText = "¡GANAMOS!";
  static constexpr const char* kTheyWonText = "GANARON ELLOS";
  std::string_view TypeName() const override { return kTypeName; }

  // Designer content: the sound source is the object "Audio_Scoreboard"; the plus buttons'
  // normal picture is the one the scene gives our plus button; the target button's text is
  // the first text under it.
  std::optional<PlayerProfileObjects> playerProfileObjects;
  runtime::SoundSource* audioScoreboard = nullptr;
  std::string clipOpenMenu = "open_menu";
  std::string clipPointIn = "score_plus";
  std::string clipPointOut = "score_minus";
  std::string plusButtonNormalSprite;
  runtime::Text* maxPointButtonText = nullptr;

  PlayerProfile* playerProfile = nullptr;
  int32_t maxPoints = 15;
  int32_t myPoints = 0;
  int32_t enemyPoints = 0;
  std::vector<runtime::GameObject*> myPointsObjects15, enemyPointsObjects15;
  std::vector<runtime::GameObject*> myPointsObjects30, enemyPointsObjects30;
  std::vector<runtime::Text*> scoreText;           // [0] ours, [1] the rival's
  std::vector<runtime::Button*> plusMinusButtons;  // [0] our plus, [2] the rival's plus
  runtime::Picture* exitImage = nullptr;
  runtime::Picture* endMacthImage = nullptr;

  void BindMethods() override;
  // Screen set-up.
  void Awake() override;
  // Escape (the phone's back key) leaves as the exit button does.
  void Update() override;

  // Button handlers.
  void MyPlusButton();
  void MyMinusButton();
  void EnemyPlusButton();
  void EnemyMinusButton();
  void RestartButton();
  // "Reiniciar" asks first: the question panel, and its two answers.
  void AskRestart();
  void ConfirmRestart();
  void CancelRestart();
  void ChangeMaxPointsButton();
  void ExitButton();

  void CleanScoreboard();
  void UpdateScoreText();
  void UpdateScoreboard();
  void CheckForAWinner();
  void TweenShowObject(runtime::GameObject& mark);
  void TweenHideObject(runtime::GameObject& mark);

  // Marks shown or on their way in (a mark on its way out counts as hidden).
  int CountShown(const std::vector<runtime::GameObject*>& marks) const;
  bool IsHiding(const runtime::GameObject& mark) const;

 private:
  bool leaving_ = false;  // the cover is closing over the screen
  void ShowWinner(bool playing);
  void Play(const std::string& clip) const;
  void DrawList(const std::vector<runtime::GameObject*>& marks, int32_t count);
  void HideAll(const std::vector<runtime::GameObject*>& marks);
  void ShowBoardFrames();
  void ShowTarget();
  std::vector<runtime::GameObject*> SortedMarks(const std::string& tag) const;

  std::unordered_set<const runtime::GameObject*> hiding_;
};

void RegisterScoreboard();

}  // namespace truco::scorekeeper
