// No text of any scene overflows its box at 540×960: every Text of every scene file, shown or
// hidden, with the help pages and the terms filled from their text assets, laid out as the
// window draws it (wrapping, and shrinking down to its floor when it must).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/DemoManager.h"
#include "match/GameManagerOffline.h"
#include "menus/LoadScreenCardAnimation.h"
#include "menus/ShellScreens.h"
#include "online/GameManagerOnline.h"
#include "profile/MenuProfileManager.h"
#include "profile/PlayerProfile.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "runtime/sdl/SdlBackend.h"
#include "scorekeeper/ScoreboardManager.h"
#include "trivia/TriviaManager.h"

namespace truco::shell::testing {
namespace {

namespace fs = std::filesystem;

// The components of every scene, as the program registers them. A scene that names a new
// component type fails to load here until it is registered below too.
void RegisterEverything() {
  app::RegisterDemo();
  menus::RegisterMenuComponents();
  menus::RegisterShellScreens();
  scorekeeper::RegisterScoreboard();
  profile::RegisterMenuProfile();
  trivia::RegisterTriviaScreen();
  RegisterOfflineGame();
  RegisterOnlineGame();
}

// The item the window would draw for a Text, whatever its object's state.
runtime::DrawItem ItemOf(const runtime::GameObject& object, const runtime::Text& text) {
  runtime::DrawItem item;
  item.kind = runtime::DrawItem::Kind::Text;
  runtime::Vec2 corners[4];
  object.WorldCorners(corners);
  item.center = (corners[0] + corners[2]) * 0.5f;
  const runtime::Vec2 across = corners[3] - corners[0];
  const runtime::Vec2 up = corners[1] - corners[0];
  item.size = {std::sqrt(across.x * across.x + across.y * across.y),
               std::sqrt(up.x * up.x + up.y * up.y)};
  item.color = text.color.WithAlpha(1);
  item.text = text.text;
  item.fontSize = text.fontSize * object.WorldTransform().ScaleY();
  item.bold = text.bold;
  item.richText = text.richText;
  item.horizontal = text.horizontal;
  item.vertical = text.vertical;
  return item;
}

std::string PathOf(const runtime::GameObject& object) {
  std::string path = object.name();
  for (const runtime::GameObject* parent = object.parent(); parent != nullptr;
       parent = parent->parent()) {
    path = parent->name() + "/" + path;
  }
  return path;
}

TEST(TextFitTest, NoTextOfAnySceneOverflowsItsBoxAt540x960) {
  RegisterEverything();
  const fs::path scenes = fs::path(TRUCO_ASSET_DIR_FOR_TESTS) / "scenes";
  size_t checked = 0;
  for (const auto& entry : fs::directory_iterator(scenes)) {
    if (entry.path().extension() != ".json") continue;
    const std::string scene = entry.path().stem().string();
    const fs::path data =
        fs::path(::testing::TempDir()) / ("text_fit_" + scene + "_" + std::to_string(getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    PlayerProfile::ForgetInstance();
    runtime::RuntimeOptions options;
    options.dataFolder = data;
    runtime::Headless headless(options, 0.02);
    runtime::Runtime& rt = headless.runtime();
    ASSERT_TRUE(rt.LoadSceneNow(scene)) << scene << " does not load";
    headless.Step();  // Start: the help pages and the terms take their texts
    runtime::sdl::Offscreen target(rt.resources(), 540, 960, rt.screenSize());
    ASSERT_TRUE(target.ok());
    rt.VisitAll(true, [&](const runtime::GameObject& object) {
      const auto* text = object.GetComponent<runtime::Text>();
      if (text == nullptr || text->text.empty()) return true;
      ++checked;
      const runtime::DrawItem item = ItemOf(object, *text);
      const runtime::sdl::TextFit fit = target.FitText(item);
      EXPECT_TRUE(fit.fits) << scene << ": " << PathOf(object) << " overflows its " << item.size.x
                            << "×" << item.size.y << " box: \"" << text->text << "\"";
      return true;
    });
    PlayerProfile::ForgetInstance();
    fs::remove_all(data);
  }
  EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace truco::shell::testing
