// The account operations of the profile screen: log in, create the account, send the edited
// profile, and have the backend e-mail an activation code made here. What the backend returns
// is copied into the profile store; every outcome is reported through the profile screen's
// message areas and its loading screen (MenuProfileReference), which is taken away 3 or 5
// seconds after the answer. Nothing is retried.
//
// A component of the profile scene. The first one to wake becomes Instance and keeps the role
// while it lives. Requests go out through its own executor, made with the service base address
// when the component is made; an answer that arrives after the component is gone is dropped.
//
// The account password travels only inside the account-creation request: it is never kept here
// and never written to the log (the log gets the status of a failed answer, never a body).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "services/Model.h"
#include "services/Payloads.h"
#include "tools/rest/Result.h"

namespace Tools::REST::Commands {
class RestCommandExecutor;
}

namespace truco::profile {

class MenuProfileManager;

class PlayerController : public runtime::ComponentOf<PlayerController, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "PlayerController";
  std::string_view TypeName() const override { return kTypeName; }

  static constexpr float kShortFinishSeconds = 3;
  static constexpr float kLongFinishSeconds = 5;
  static constexpr int kCodeLength = 6;

  using UserResult = Tools::REST::Commands::Result<UserPayload>;

  // The first PlayerController to wake, while it lives; nullptr when there is none.
  static PlayerController* Instance();

  // The account as last built or received.
  Model::PlayerUser Player;
  // The profile screen, set by that screen when it starts; every message goes there.
  MenuProfileManager* MenuProfileReference = nullptr;
  // Declared for the tournament screens; never filled here.
  std::vector<Model::UserMetaTournament> PlayerStates;
  std::shared_ptr<Tools::REST::Commands::RestCommandExecutor> executor;
  PlayerProfile* playerProfile = nullptr;

  PlayerController();
  // A copy gets an executor of its own.
  PlayerController(const PlayerController& other);
  ~PlayerController() override;

  void Awake() override;
  void OnDestroy() override;

  // Sends the log-in; the caller passes the e-mail already in lower case.
  void Login(const std::string& email, const std::string& password);
  // Builds Player from the profile, with the password, the activation code and IsActive, and
  // sends it as a new account.
  void CreateUser();
  // Builds Player from the profile without password, code and IsActive, and sends it.
  void EditUser();
  // Builds Player from the profile like CreateUser but without the password; sends nothing.
  void InitializePlayer();
  // A fresh activation code of `longitud` characters (see RegistrationChecks.h).
  static std::string GenerateCode(int longitud);
  // Has the backend e-mail `code` to `email`; returns true at once. The answer is only logged.
  bool SendActivationCode(const std::string& email, const std::string& code);

  // The answers, by status value.
  void OnLoginResponse(const UserResult& result);
  void OnCreateUserResponse(const UserResult& result);
  void OnEditUserResponse(const UserResult& result);
  void OnSendCodeResponse(const UserResult& result);

  // The profile as a PlayerUser (the mapping of the account operations).
  static Model::PlayerUser BuildPlayer(const PlayerProfile& profile, bool withPassword,
                                       bool withActivation);
  // The received user into the profile (fields that a log-in copies).
  static void CopyIntoProfile(const Model::PlayerUser& user, PlayerProfile& profile);

 private:
  PlayerProfile& Profile();
  // Both texts: the profile panel's status and the loading screen's.
  void ShowOnStatusAndLoading(const std::string& text);
  // Takes the loading screen away after `seconds` and refreshes both panels.
  void Finish(float seconds);
  static void LogStatus(const char* operation, const Tools::REST::Commands::ResultStatus& status);
};

void RegisterPlayerController();

}  // namespace truco::profile
