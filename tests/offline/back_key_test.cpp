// Escape (the phone's back key) at the table: whatever is open closes first, one per press, and
// with nothing open the table asks before leaving; it never leaves by itself.
#include <functional>

#include "offline_support.h"

namespace truco::offline_testing {
namespace {

TEST_F(OfflineTable, TheBackKeyClosesWhatIsOpenAndThenAsksBeforeLeaving) {
  auto question = [&] { return Rt().Find("Panel_Abandonar")->activeSelf(); };
  auto menuOut = [&] { return Table()->animQuitButton->GetBool("ButtonIsIn"); };
  auto panelIn = [](runtime::Animator* panel) { return panel->GetBool("PanelIsIn"); };
  struct Case {
    const char* what;
    std::function<void()> open;
    std::function<bool()> isOpen;
    std::function<bool()> staysOpen;  // what the press must leave open, if anything
  };
  const Case cases[] = {
      {"envido panel", [&] { Table()->ButtonMenuEnvido(); },
       [&] { return panelIn(Table()->animPanelEnvido); }, nullptr},
      {"answer panel", [&] { Table()->ButtonMenuQuiero(); },
       [&] { return panelIn(Table()->animPanelQuiero); }, nullptr},
      {"conversation", [&] { Table()->ShowMessagePanel(); },
       [&] { return panelIn(Table()->animShowMessage); }, nullptr},
      {"menu", [&] { Table()->ShowQuitButton(); }, menuOut, nullptr},
      {"question from the menu",
       [&] {
         Table()->ShowQuitButton();
         Table()->AskExitGame();  // what SALIR calls
       },
       [&] { return question() || menuOut(); }, nullptr},
      {"conversation over the menu",
       [&] {
         Table()->ShowQuitButton();
         Table()->ShowMessagePanel();
       },
       [&] { return panelIn(Table()->animShowMessage); }, menuOut},
  };
  Open(3);
  ASSERT_NE(Rt().Find("Panel_Abandonar"), nullptr);
  Head().Advance(1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.open();
    Head().Advance(0.5);
    ASSERT_TRUE(c.isOpen());
    Head().PressKey(runtime::Key::Escape);
    Head().Advance(0.5);
    EXPECT_FALSE(c.isOpen());
    if (c.staysOpen) {
      EXPECT_TRUE(c.staysOpen()) << "one press closes one thing";
      Head().PressKey(runtime::Key::Escape);
      Head().Advance(0.5);
      EXPECT_FALSE(c.staysOpen());
    }
    EXPECT_FALSE(question()) << "a press that closes something asks nothing";
    EXPECT_EQ(Rt().sceneName(), GameManagerOffline::kSceneName);
  }

  // Nothing open: the question, never the way out at once; a second press takes it back.
  Head().PressKey(runtime::Key::Escape);
  EXPECT_TRUE(question());
  Head().Advance(2.0);
  EXPECT_EQ(Rt().sceneName(), GameManagerOffline::kSceneName);
  EXPECT_TRUE(Gs().matchOnCourse);
  Head().PressKey(runtime::Key::Escape);
  EXPECT_FALSE(question());

  // Its SÍ leaves; the back key after that changes nothing.
  Head().PressKey(runtime::Key::Escape);
  ASSERT_TRUE(Head().Click("Panel_Abandonar_Si"));
  Head().PressKey(runtime::Key::Escape);
  EXPECT_FALSE(question());
  ASSERT_TRUE(RunUntil([&] { return Rt().sceneName() == "Menu_Main"; }, 2.0));
}

}  // namespace
}  // namespace truco::offline_testing
