// The trivia screen ("Trivia"): the question a tournament player must answer to move on. One
// question with three answers and a shrinking time bar; up to three attempts, each in a fresh
// load of the screen with a question not asked before in this trivia. The first right answer,
// or the third wrong one, decides the outcome: the player's next tournament state is stored and
// reported to the backend, and the screen returns to the main menu.
//
// Sections: designer content and state; the screen's lifecycle; the draw of the question;
// answering; the outcome and its report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/Components.h"
#include "tools/rest/Result.h"
#include "trivia/TriviaData.h"
#include "trivia/TriviaPlayerData.h"

class PlayerProfile;

namespace Tools::REST::Commands {
class RestCommandExecutor;
}

namespace truco::trivia {

class TriviaManager : public runtime::ComponentOf<TriviaManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "TriviaManager";
  static constexpr const char* kSceneName = "Trivia";
  static constexpr const char* kMainMenuScene = "Menu_Main";
  static constexpr float kUncoverSeconds = 0.5f;
  static constexpr float kRetrySeconds = 2.7f;   // wait, then fade, before the next attempt
  static constexpr float kReportSeconds = 3.0f;  // wait, then fade, after the report's answer
  static constexpr float kLeaveSeconds = 0.35f;  // wait, then fade, on ReturnToMainMenu
  std::string_view TypeName() const override { return kTypeName; }

  // Designer content (scene fields), then the screen's state.
  runtime::SoundSource* audioMenu = nullptr;  // on "Audio_Menu"
  std::string clipClicButton = "button_click";
  std::string clipRightAnswer = "right_answer";
  std::string clipWrongAnswer = "wrong_answer";
  float timeToAnswer = 60;
  std::string rightAnswer = "trivia_acierto";  // sprite of a right attempt's mark
  std::string wrongAnswer = "trivia_error";    // sprite of a wrong attempt's mark
  std::string triviaCSV = "trivia";            // text asset of the question table
  float timer = 0;
  bool fadingImage = false;  // the outcome has been reported
  bool playerHasAnswered = false;
  int triviaIndx = -1;  // row of the question; -1 until the draw has settled
  TriviaData triviaData;
  TriviaPlayerData* triviaPlayerData = nullptr;
  runtime::GameObject* timeBar = nullptr;        // under "Panel_Top"
  std::vector<runtime::Picture*> playedPoints;   // under "Played"
  std::vector<runtime::Button*> optionButtons;   // under "Various_Buttons": A, B, C
  runtime::Text* answerText = nullptr;           // under "Panel_Messages"
  runtime::Text* tournamentTitleText = nullptr;  // under "TournamentInfo_Menu"
  runtime::Picture* exitMenuImage = nullptr;     // under "Finish"
  std::shared_ptr<Tools::REST::Commands::RestCommandExecutor> executor;
  PlayerProfile* playerProfile = nullptr;

  TriviaManager();
  TriviaManager(const TriviaManager& other);
  ~TriviaManager() override;

  void BindMethods() override;
  void Awake() override;
  void Start() override;
  void Update() override;

  void ButtonA() { Answer("0"); }
  void ButtonB() { Answer("1"); }
  void ButtonC() { Answer("2"); }
  void ReturnToMainMenu();

  void RightAnswer();
  void WrongAnswer();
  void TriviaResult();
  void UpdatePlayerStateResponse(const Tools::REST::Commands::Result<bool>& result);

  // "Torneo " + the name, unless the name already says "torneo" (in any case).
  static std::string TournamentTitle(const std::string& tournamentName);

 private:
  void FindObjects();
  int DrawIndex();
  bool IsAskedBefore(int index) const;
  bool AcceptIndex(int index);
  void ShowQuestion();
  void Answer(const char* choice);
  void Play(const std::string& clip) const;
  void Mark(size_t attempt, const std::string& sprite);
  void Leave(float seconds, const std::string& scene);

  bool started_ = false;
  bool leaving_ = false;
};

// Makes the trivia screen's controller known under the scene's name.
void RegisterTriviaScreen();

}  // namespace truco::trivia
