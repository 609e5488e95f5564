// Playing a card by dragging it onto the table or by tapping it twice. The controller picks the
// touched hand card (tag "Draggable"), lets it follow the pointer while the local seat is to
// play, and on release asks the table controller whether the drop counts: if it does the card
// is handed to the controller's play action, which takes it by tagging it "Played", and laid on
// the table; otherwise (no drop, or a card the controller refuses) it slides back. It knows
// nothing of the rules.
#pragma once

#include <functional>

#include "engine/Constants.h"
#include "engine/GameData.h"
#include "runtime/Components.h"
#include "runtime/Input.h"
#include "runtime/Tween.h"

namespace truco::table {
// True when a card released here counts as played.
using DragDestination = std::function<bool(runtime::GameObject& card)>;
// An action on a released card.
using DragAction = std::function<void(runtime::GameObject& card)>;
}  // namespace truco::table

class DragInputController
    : public truco::runtime::ComponentOf<DragInputController, truco::runtime::Behaviour> {
 public:
  using Player = Constants::Truco::Player;
  static constexpr std::string_view kTypeName = "DragInputController";
  static constexpr float kTapWindowSeconds = 0.6f;
  static constexpr float kSendBackSeconds = 0.125f;
  static constexpr float kDragScale = 3.5f;
  std::string_view TypeName() const override { return kTypeName; }

  // Set in the scene.
  truco::runtime::InterfaceRaycaster* ui_Raycaster = nullptr;  // any hit here blocks a drag
  float speed = 200;  // pixels per frame the card moves toward the pointer at most
  float timeToScale = 0.0025f;

  // Set by the table controller when its screen starts.
  GameData* _gameState = nullptr;
  truco::table::DragDestination isDragDestination;
  truco::table::DragAction validDragAction;
  truco::table::DragAction invalidDragAction;  // made at start: send the card back

  Player playerNumber = Player::PLAYER_1;

  bool draggingObject = false;
  truco::runtime::ObjectRef draggableObject;
  truco::runtime::Vec3 originalPosition;
  truco::runtime::Vec3 originalScale{1, 1, 1};
  truco::runtime::Sequence tweenSQ;
  float timer = 0;
  int clicCount = 0;
  truco::runtime::ObjectRef selectedCard;

  void Load(const nlohmann::json& fields, truco::runtime::LoadContext& context) override;
  void RemapReferences(const std::unordered_map<const truco::runtime::GameObject*,
                                                truco::runtime::GameObject*>& map) override;
  void Start() override;
  void Update() override;

  truco::Routine tryDraggingObject(truco::runtime::Vec2 position);
  void LetGoObject();
  void PutCardOnTable(truco::runtime::GameObject& card);

 private:
  bool LocalPlays() const;
};
