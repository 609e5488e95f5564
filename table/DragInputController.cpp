#include "table/DragInputController.h"

#include "profile/PlayerProfile.h"
#include "runtime/Runtime.h"
#include "runtime/Scene.h"
#include "runtime/SceneFormat.h"
#include "table/UIGameManager.h"

using truco::runtime::GameObject;
using truco::runtime::Vec2;
using truco::runtime::Vec3;

void DragInputController::Load(const nlohmann::json& fields, truco::runtime::LoadContext& context) {
  truco::runtime::format::Read(fields, "speed", speed, context);
  truco::runtime::format::Read(fields, "timeToScale", timeToScale, context);
  std::string raycaster;
  truco::runtime::format::Read(fields, "ui_Raycaster", raycaster, context);
  context.Reference(raycaster, [this, &context](GameObject& object) {
    ui_Raycaster = object.GetComponent<truco::runtime::InterfaceRaycaster>();
    if (ui_Raycaster == nullptr) context.Fail("ui_Raycaster no tiene un InterfaceRaycaster");
  });
}

void DragInputController::RemapReferences(
    const std::unordered_map<const GameObject*, GameObject*>& map) {
  if (ui_Raycaster == nullptr) return;
  if (auto found = map.find(&ui_Raycaster->gameObject()); found != map.end()) {
    ui_Raycaster = found->second->GetComponent<truco::runtime::InterfaceRaycaster>();
  }
}

void DragInputController::Start() {
  // The table controller names the local seat when it binds the drag; until it has, the
  // profile's seat.
  if (_gameState == nullptr) {
    playerNumber =
        PlayerProfile::Instance(runtime()).playerNumber == 1 ? Player::PLAYER_1 : Player::PLAYER_2;
  }
  invalidDragAction = [this](GameObject& card) {
    truco::runtime::Tweens& tweens = runtime().tweens();
    tweenSQ = tweens.NewSequence();
    tweenSQ.Append(tweens.Move(card, originalPosition, kSendBackSeconds))
        .Join(tweens.Scale(card, originalScale.x, timeToScale));
  };
}

bool DragInputController::LocalPlays() const {
  return _gameState != nullptr && _gameState->playerPlay == playerNumber;
}

void DragInputController::Update() {
  if (_gameState == nullptr || !_gameState->matchOnCourse || !_gameState->gameOnCourse) return;
  timer += runtime().time().deltaTime;
  if (timer > kTapWindowSeconds || !LocalPlays()) {
    selectedCard = {};
    timer = 0;
    clicCount = 0;
  }
  const truco::runtime::Input& input = runtime().input();
  // A press and its release may arrive in the same frame (a touchpad tap): the release still
  // ends the gesture, or the card would stay enlarged and follow the pointer.
  if (input.GetPointerDown()) StartRoutine(tryDraggingObject(input.pointerPosition()));
  if (input.GetPointerUp()) LetGoObject();
  GameObject* card = draggableObject.Get();
  if (draggingObject && card != nullptr && LocalPlays()) {
    if (clicCount < 2) {
      const Vec2 pointer = input.pointerPosition();
      const Vec3 at = card->position();
      card->SetPosition(truco::runtime::MoveTowards(at, {pointer.x, pointer.y, at.z}, speed));
    } else {
      LetGoObject();
      clicCount = 0;
    }
  }
}

truco::Routine DragInputController::tryDraggingObject(Vec2 position) {
  if (tweenSQ.Valid() && tweenSQ.IsPlaying()) {
    // A press during the send-back animation is ignored. (The awaitable is named first: g++ 12
    // miscompiles one built inside the co_await expression.)
    truco::WaitUntil sentBack = tweenSQ.WaitForCompletion();
    co_await sentBack;
    co_return;
  }
  const std::vector<GameObject*> cards = truco::runtime::HitTestCards(runtime(), position);
  const bool buttonHit = ui_Raycaster != nullptr && !ui_Raycaster->Raycast(position).empty();
  for (GameObject* hit : cards) {
    if (draggingObject || buttonHit || hit->tag() != "Draggable") continue;
    draggingObject = true;
    draggableObject = hit;
    originalPosition = hit->position();
    originalScale = hit->localScale;
    runtime().tweens().Scale(*hit, kDragScale, timeToScale);
    if (selectedCard.Get() == hit) {
      ++clicCount;
      co_await truco::NextFrame{};
    } else {
      clicCount = 1;
      selectedCard = hit;
    }
    break;
  }
}

void DragInputController::LetGoObject() {
  GameObject* card = draggableObject.Get();
  if (!draggingObject || card == nullptr) {
    draggingObject = false;
    return;
  }
  bool played = (isDragDestination && isDragDestination(*card)) || clicCount > 1;
  if (played && validDragAction) {
    // The controller takes the card by tagging it "Played"; one it refuses goes back.
    validDragAction(*card);
    played = card->tag() == "Played";
  }
  if (played) {
    card->SetTag("Played");
    PutCardOnTable(*card);
  } else {
    if (invalidDragAction) invalidDragAction(*card);
    originalScale = {0, 0, 0};
  }
  draggingObject = false;
  draggableObject = {};
}

void DragInputController::PutCardOnTable(GameObject& card) {
  const Vec2 screen = runtime().screenSize();
  // The n-th card this seat has played (this one included) takes table place n - 1 of its row.
  const int n = static_cast<int>(runtime().FindGameObjectsWithTag("Played").size());
  runtime().tweens().Scale(card, Vec3{1.25f, 1.25f, 1}, timeToScale);
  card.SetPosition(UIGameManager::TablePosition(screen, n - 1, true));
  const float d = UIGameManager::Tilt(screen);
  card.localRotation = {0, 0, UIGameManager::TiltDegrees(d * static_cast<float>(n - 1) - d)};
}
