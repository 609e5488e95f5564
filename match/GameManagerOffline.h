// The offline table "Offline_Game": one hand of a match against the bot per opening of the
// screen. The table loop (TableController) does the rest; this controller seats the local
// player and the bot, deals the hand, and applies each move at once, letting the bot answer
// on its own clock.
#pragma once

#include <string_view>

#include "match/BotSeat.h"
#include "table/TableController.h"

class GameManagerOffline : public truco::runtime::ComponentOf<GameManagerOffline, TableController> {
 public:
  static constexpr std::string_view kTypeName = "GameManagerOffline";
  static constexpr const char* kSceneName = "Offline_Game";
  std::string_view TypeName() const override { return kTypeName; }

  // Delays of the bot (seconds into its turn).
  static constexpr float kBotManoFirstCardSeconds = truco::BotSeat::kManoFirstCardSeconds;
  static constexpr float kBotCardSeconds = truco::BotSeat::kCardSeconds;
  static constexpr float kBotCardInARowSeconds = truco::BotSeat::kCardInARowSeconds;
  static constexpr float kBotAnswerSeconds = truco::BotSeat::kAnswerSeconds;

  // The computer in the other chair.
  truco::BotSeat botSeat;

  void Start() override;

 protected:
  std::string_view SceneName() const override { return kSceneName; }
};

void RegisterOfflineGame();
