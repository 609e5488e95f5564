// The shell's scene files name only pictures and sounds that exist, and every button calls a
// method its controller has: a typo in a scene would otherwise show an empty rectangle or a
// dead button without failing the load.
#include <gmock/gmock.h>

#include "ShellTestSupport.h"
#include "runtime/Resources.h"

namespace truco::shell::testing {
namespace {

struct SceneAssetsTest : ShellFixture {};

TEST_F(SceneAssetsTest, EveryPictureAndEveryButtonMethodOfTheShellScenesExists) {
  for (const char* scene : {menus::kTermsScene, menus::kHelpScene, menus::kMainMenuScene,
                            scorekeeper::ScoreboardManager::kSceneName}) {
    Open(scene);
    auto* controller = dynamic_cast<runtime::Behaviour*>(rt().controller());
    ASSERT_NE(controller, nullptr) << scene;
    int pictures = 0;
    int buttons = 0;
    rt().VisitAll(true, [&](const runtime::GameObject& object) {
      if (auto* picture = object.GetComponent<runtime::Picture>();
          picture && !picture->sprite.empty()) {
        ++pictures;
        EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sprite, picture->sprite))
            << scene << ": " << object.name() << " " << picture->sprite;
      }
      if (auto* button = object.GetComponent<runtime::Button>()) {
        ++buttons;
        for (const std::string* sprite :
             {&button->pressedSprite, &button->disabledSprite, &button->normalSprite}) {
          if (sprite->empty()) continue;
          EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sprite, *sprite))
              << scene << ": " << object.name() << " " << *sprite;
        }
        EXPECT_EQ(button->onClick.size(), 1u) << scene << ": " << object.name();
        if (button->onClick.size() != 1) return true;
        EXPECT_TRUE(button->onClick[0].object.empty());
        EXPECT_TRUE(controller->HasMethod(button->onClick[0].method))
            << scene << ": " << object.name() << " " << button->onClick[0].method;
      }
      return true;
    });
    EXPECT_GE(pictures, 3) << scene;  // at least the background and two buttons
    EXPECT_GT(buttons, 1) << scene;
  }
  for (const char* clip :
       {"button_click", "menu_exit", "page_turn", "open_menu", "score_plus", "score_minus"}) {
    EXPECT_TRUE(rt().resources().Find(runtime::AssetKind::Sound, clip)) << clip;
  }
}

}  // namespace
}  // namespace truco::shell::testing
