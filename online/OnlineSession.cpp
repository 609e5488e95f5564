#include "online/OnlineSession.h"

#include <map>
#include <mutex>

#include "engine/GameData.h"
#include "engine/Log.h"
#include "engine/support/DeckLoader.h"
#include "online/GameManagerOnline.h"
#include "online/NotificationWindowManager.h"
#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "services/ServicesConstants.h"
#include "table/TableState.h"

namespace truco::online {

namespace {

// The sessions by runtime: one program has one; a test may run several devices at once.
std::mutex sessionsLock;
std::map<const runtime::Runtime*, OnlineSession*>& Sessions() {
  static std::map<const runtime::Runtime*, OnlineSession*> sessions;
  return sessions;
}

}  // namespace

OnlineSession::OnlineSession(runtime::Runtime& runtime, std::string roomsAddress,
                             std::unique_ptr<runtime::net::Transport> transport)
    : runtime_(runtime),
      roomsAddress_(std::move(roomsAddress)),
      client_(transport ? std::move(transport) : runtime::net::MakeWebSocketTransport()) {
  // A room's reconnect token survives a restart of the game, in the protected store.
  client_.SetCredentialStore(&runtime_.credentials());
  // The client's deliveries first, then the search, in the same frame.
  attachment_ = runtime::net::AttachToFrameLoop(runtime_, client_);
  network_ = std::make_unique<NetworkManager>(client_, runtime_.settings(), ServerAddress(),
                                              SeekerFromProfile(runtime_));
  network_->onStart = [this] { OnRoomFull(); };
  network_->onStartCalledOff = [this] { OnStartCalledOff(); };
  network_->onDisconnected = [this](const runtime::net::Failure&) { OnSessionEnded(); };
  network_->onRememberedRoomGone = [this] { StartNewNormalMatch(); };
  network_->onTournamentRoomIsNotThere = [this] {
    if (NotificationWindowManager* window = NotificationWindowManager::Of(runtime_)) {
      window->TheTournamentRoomIsNotThere();
    }
  };
  link_ = std::make_unique<RoomsPeerLink>(client_, runtime_);
  if (CurrentPeerLink() == nullptr) {
    SetProcessPeerLink(link_.get());
    processLink_ = true;
  }
  hook_ = runtime_.AddFrameHook([this] {
    if (runtime_.sceneName() == GameManagerOnline::kSceneName ||
        runtime_.pendingSceneName() == GameManagerOnline::kSceneName) {
      network_->MatchOpened();
    }
    network_->Update(runtime_.time().time);
  });
  const std::lock_guard<std::mutex> lock(sessionsLock);
  Sessions()[&runtime_] = this;
}

OnlineSession::~OnlineSession() {
  {
    const std::lock_guard<std::mutex> lock(sessionsLock);
    auto found = Sessions().find(&runtime_);
    if (found != Sessions().end() && found->second == this) Sessions().erase(found);
  }
  runtime_.RemoveFrameHook(hook_);
  if (processLink_) SetProcessPeerLink(nullptr);
  network_->onStart = nullptr;
  network_->onStartCalledOff = nullptr;
  network_->onDisconnected = nullptr;
  network_->onTournamentRoomIsNotThere = nullptr;
  network_->onRememberedRoomGone = nullptr;
  network_->Disconnect();
  link_.reset();
  network_.reset();
  attachment_.reset();
}

OnlineSession* OnlineSession::Of(const runtime::Runtime& runtime) {
  const std::lock_guard<std::mutex> lock(sessionsLock);
  auto found = Sessions().find(&runtime);
  return found == Sessions().end() ? nullptr : found->second;
}

std::string OnlineSession::ServerAddress() const {
  return roomsAddress_.empty() ? Services::ServicesConstants::ROOMS_SERVER_URI() : roomsAddress_;
}

NetworkManager::Seeker OnlineSession::SeekerFromProfile(runtime::Runtime& runtime) {
  const PlayerProfile& profile = PlayerProfile::Instance(runtime);
  NetworkManager::Seeker seeker;
  seeker.avatarIndx = profile.avatarIndx;
  seeker.playerNick = profile.playerNick;
  seeker.mail = profile.mail;
  seeker.pointsIndx = profile.pointsIndx;
  seeker.flor = profile.flor;
  seeker.deviceIdentifier = runtime.deviceIdentifier();
  return seeker;
}

void OnlineSession::Connect() {
  // A tournament match reads the profile's tournament and starts the match state with the
  // backend's game.
  network_->playerProfile = &PlayerProfile::Instance(runtime_);
  GameData& match = table::MatchStateForNewTable();
  if (!match.trucoDeck()) match.SetTrucoDeck(LoadDeck("TrucoDeck"));
  network_->gameState = &match;
  network_->SetSeeker(SeekerFromProfile(runtime_));
  network_->SetServerAddress(ServerAddress());
  network_->Connect(runtime_.time().time);
}

void OnlineSession::Disconnect() {
  network_->Disconnect();
}

void OnlineSession::StartMatch() {
  // The start was called off while the screen was on its way out (the other player left the
  // room before the match was loaded): no match loads in a room this device is no longer
  // starting in. The screen that covered itself opens again (the main menu ends the search).
  if (!network_->GetGameStarting() || client_.state() != runtime::net::RoomsClient::State::InRoom) {
    log::Line("NetMan: la partida no empieza: la sala ya no es la del comienzo");
    if (dynamic_cast<OnlineStartScreen*>(runtime_.controller()) != nullptr) {
      runtime_.LoadScene(runtime_.sceneName());
    }
    return;
  }
  // Back in the room of a match under way: joining it loaded the match screen here already, and
  // the table that came back reloads both tables once it has the other's match. A load for both
  // from here would give the other table (and its mano) one hand more.
  if (runtime_.settings().GetInt("reconnecting", 0) >= 1 &&
      client_.room().scene == GameManagerOnline::kSceneName) {
    if (runtime_.sceneName() != GameManagerOnline::kSceneName &&
        runtime_.pendingSceneName() != GameManagerOnline::kSceneName) {
      runtime_.LoadScene(GameManagerOnline::kSceneName);
    }
    return;
  }
  link_->LoadSceneForBoth(GameManagerOnline::kSceneName);
}

void OnlineSession::StartNewNormalMatch() {
  // The interrupted match cannot be rejoined: what comes is a new match with the profile's
  // settings, as the menu's online button sets one up.
  const PlayerProfile& profile = PlayerProfile::Instance(runtime_);
  const std::optional<PlayerProfileObjects> objects =
      PlayerProfileObjects::Load(runtime_.resources().root());
  GameData& match = table::MatchStateForNewTable();
  if (!match.trucoDeck()) match.SetTrucoDeck(LoadDeck("TrucoDeck"));
  match.MatchInitialization(0, objects ? objects->PointsAt(profile.pointsIndx) : 30, profile.flor,
                            kNormalTimeToPlay);
}

void OnlineSession::OnSessionEnded() {
  // With a match to come back to, the menu's notice says the connection failed.
  const PlayerProfile& profile = PlayerProfile::Instance(runtime_);
  if (profile.normalMatchInCourse <= 0 && profile.tournamentMatchInCourse <= 0) return;
  if (NotificationWindowManager* window = NotificationWindowManager::Of(runtime_)) {
    window->ConnectionIssues();
  }
}

void OnlineSession::OnStartCalledOff() {
  // Nothing was played: no match is left to come back to.
  if (network_->IsTournamentMatch()) return;
  PlayerProfile& profile = PlayerProfile::Instance(runtime_);
  profile.normalMatchInCourse = 0;
  profile.SaveNotificationData();
}

void OnlineSession::OnRoomFull() {
  // A match is under way from here: a connection lost before its first state still leaves
  // something to come back to (the table's first state clears the mark).
  // (A tournament match was marked when both devices heard that its game began.)
  if (!network_->IsTournamentMatch()) {
    PlayerProfile& profile = PlayerProfile::Instance(runtime_);
    profile.normalMatchInCourse = 1;
    profile.tournamentMatchInCourse = 0;
    profile.SaveNotificationData();
  }
  if (auto* screen = dynamic_cast<OnlineStartScreen*>(runtime_.controller())) {
    screen->OnOnlineMatchStarting(*this);
    return;
  }
  StartMatch();
}

}  // namespace truco::online
