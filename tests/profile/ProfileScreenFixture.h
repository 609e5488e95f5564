// The profile screen in a headless runtime over a fresh data folder, talking to a recording
// HTTP server on the loopback that stands for the backend. The server starts with the fixture
// and stops with it (a test may stop it early to stand for a lost connection).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "menus/LoadScreenCardAnimation.h"
#include "profile/MenuProfileManager.h"
#include "profile/PlayerController.h"
#include "profile/PlayerProfile.h"
#include "runtime/Components.h"
#include "runtime/CredentialStore.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/Settings.h"
#include "services/ServicesConstants.h"
#include "tests/tools/RecordingServer.h"
#include "tools/concurrency/EngineThreading.h"
#include "tools/rest/HttpClient.h"

namespace truco::profile::testing {

using M = MenuProfileManager;

// Answer bodies of the backend.
inline std::string StatusBody(int value, const std::string& name, const std::string& payload) {
  std::string body = R"({"Status":{"Value":)" + std::to_string(value) + R"(,"Name":")" + name +
                     R"(","Description":""})";
  if (!payload.empty()) body += R"(,"Payload":)" + payload;
  return body + "}";
}

class ProfileScreenTest : public ::testing::Test {
 protected:
  static constexpr double kFrame = 0.02;

  struct BaseUriSource : Services::ServicesConstants::SettingsSource {
    explicit BaseUriSource(std::string uri) : baseUri(std::move(uri)) {}
    std::optional<std::string> Get(std::string_view key) const override {
      if (key == "SERVICES_BASE_URI") return baseUri;
      if (key == "SERVICES_PRIVACY_URI") return std::string("https://truco.example/privacidad");
      return std::nullopt;
    }
    std::string baseUri;
  };

  void SetUp() override {
    menus::RegisterMenuComponents();
    RegisterMenuProfile();
    Services::ServicesConstants::SetSettingsSource(
        std::make_shared<BaseUriSource>(server.BaseUri()));
    PlayerProfile::ForgetInstance();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id too: the same test may run at once in another build or checkout.
    folder = std::filesystem::path(::testing::TempDir()) /
             (std::string("profile_") + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    runtime::RuntimeOptions options;
    options.dataFolder = folder;
    headless = std::make_unique<runtime::Headless>(options, kFrame);
    headless->runtime().SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }

  void TearDown() override {
    // Requests still in flight end with the scene's executor; drop the scene first.
    headless.reset();
    PlayerProfile::ForgetInstance();
    Services::ServicesConstants::SetSettingsSource(nullptr);
    std::filesystem::remove_all(folder);
  }

  runtime::Runtime& rt() { return headless->runtime(); }
  PlayerProfile& Profile() { return PlayerProfile::Instance(rt()); }

  // Loads the screen and runs its first frame (Start).
  void OpenCovered() {
    ASSERT_TRUE(rt().LoadSceneNow(M::kSceneName));
    headless->Step();
  }
  // The same, then until the cover has gone (it takes the pointer while it fades).
  void Open() {
    OpenCovered();
    headless->Advance(M::kUncoverSeconds);
  }
  M& Screen() { return *dynamic_cast<M*>(rt().controller()); }

  template <class T>
  T& Get(const char* name) {
    runtime::GameObject* object = rt().Find(name);
    EXPECT_NE(object, nullptr) << name;
    T* component = object->GetComponent<T>();
    EXPECT_NE(component, nullptr) << name;
    return *component;
  }
  runtime::InputField& Field(const char* name) { return Get<runtime::InputField>(name); }
  runtime::Button& ButtonNamed(const char* name) { return Get<runtime::Button>(name); }
  runtime::Text& Label(const char* buttonName) {
    return *rt().Find(buttonName)->GetComponentInChildren<runtime::Text>(true);
  }
  std::string StatusShown() { return Get<runtime::Text>(M::kStatusTextName).text; }
  std::string NotificationShown() { return Get<runtime::Text>(M::kNotificationTextName).text; }
  std::string LoadingShown() { return Get<runtime::Text>(M::kLoadingTextName).text; }
  bool Shown(const char* name) { return rt().Find(name)->activeInHierarchy(); }

  // Types into a field as a user would: a click to focus it, then the keys.
  void TypeInto(const char* field, const std::string& text) {
    ASSERT_TRUE(headless->Click(field)) << field;
    headless->Type(text);
  }
  void Press(const char* button) { ASSERT_TRUE(headless->Click(button)) << button; }

  // Drives the scheduler between frames until `done`, waiting on the HTTP client's sockets
  // (never a fixed sleep) and without moving the game clock, so timings after the answer are
  // measured from the answer. Bounded.
  template <class Done>
  bool PumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Tools::REST::Commands::HttpClient::Shared()->WaitForActivity(std::chrono::milliseconds(20));
      Tools::Concurrency::EngineThreading::Update(kFrame);
    }
    return true;
  }
  // Until every request sent so far has been answered and its answer handled.
  bool PumpUntilAnswered() {
    return PumpUntil([] {
      return Tools::Concurrency::EngineThreading::PendingRoutines() == 0 &&
             Tools::REST::Commands::HttpClient::Shared()->InFlight() == 0;
    });
  }

  std::string SettingsFileBytes() {
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("settings", 0) != 0) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

  // A profile logged in to an account, as a log-in leaves it.
  void LogInProfile() {
    PlayerProfile& profile = Profile();
    profile.mail = "ana@correo.com";
    profile.realName = "Gomez, Ana";
    profile.DNI = 28111222;
    profile.birthDateDay = 3;
    profile.birthDateMonth = 9;
    profile.birthDateYear = 1985;
    profile.province = "Córdoba";
    profile.city = "Villa María";
    profile.phoneNumber = "3534123456";
    profile.authenticated = 1;
    profile.SaveAuthenticationData();
    profile.playerNick = "Anita";
    profile.avatarIndx = 1;
    profile.SaveData();
  }

  // Every diagnostic line of the test, kept for the checks on what reaches the log.
  log::Capture logs;
  truco::testing::RecordingServer server;
  std::filesystem::path folder;
  std::unique_ptr<runtime::Headless> headless;
  std::vector<std::string> opened;
};

}  // namespace truco::profile::testing
