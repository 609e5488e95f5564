// The memory of the player's trivia attempts, across reloads of the trivia screen and restarts:
// the outcome of each of the three attempts (0 not played, 1 right, -1 wrong) and the row of the
// question each one asked (-1 none). Six integers in the stored settings under their own names.
#pragma once

#include <cstdint>

namespace truco::runtime {
class Runtime;
class Settings;
}  // namespace truco::runtime

namespace truco::trivia {

class TriviaPlayerData {
 public:
  int32_t trial1 = 0, trial2 = 0, trial3 = 0;
  int32_t indx1 = 0, indx2 = 0, indx3 = 0;

  // The single object, read from the store on first use; later calls ignore their argument.
  static TriviaPlayerData& Instance(runtime::Settings& settings);
  static TriviaPlayerData& Instance(runtime::Runtime& runtime);
  // Drops the object so the next Instance reads the store again (tests, a replaced runtime).
  static void ForgetInstance();

  void SaveData();
  // Trials 0, indexes -1, saved.
  void ResetData();

  explicit TriviaPlayerData(runtime::Settings& settings);

 private:
  runtime::Settings* settings_;
};

}  // namespace truco::trivia
