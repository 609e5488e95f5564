// The first-start path (terms → help → profile screen), later starts (straight to the main
// menu) and the help's paging rules.
#include <gmock/gmock.h>

#include "ShellTestSupport.h"
#include "engine/Log.h"
#include "menus/MenuHelpManager.h"
#include "menus/MenuTermsManager.h"
#include "menus/ShellAddresses.h"
#include "runtime/Resources.h"

namespace truco::shell::testing {
namespace {

using menus::MenuHelpManager;
using ::testing::ElementsAre;
using ::testing::StartsWith;

struct TermsTest : ShellFixture {
  std::vector<std::string> opened;
  void RecordBrowser() {
    rt().SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
};

TEST_F(TermsTest, FirstStartStaysOnTheTermsAndAcceptingReachesTheHelpAfterHalfASecond) {
  profile().menuState = 1;
  profile().SaveMenuStateData();
  Restart();
  Open(menus::kTermsScene);
  headless->Advance(1.0);
  EXPECT_EQ(rt().sceneName(), menus::kTermsScene);
  EXPECT_EQ(profile().menuState, 0);  // written on every start
  EXPECT_FALSE(Object("Cubierta").activeSelf());
  EXPECT_EQ(TextOf("Canvas/terminos/Titulo"), "Términos y condiciones");

  ASSERT_TRUE(headless->Click("Boton_Aceptar"));
  EXPECT_EQ(profile().termsAgreeded, 1);
  EXPECT_EQ(NextRequest(0.42), "");
  EXPECT_GT(Object("Cubierta").GetComponent<runtime::Picture>()->alpha(), 0.7f);
  EXPECT_EQ(NextRequest(0.1), menus::kHelpScene);

  // Stored: the next start passes straight through.
  Restart();
  EXPECT_EQ(profile().termsAgreeded, 1);
  EXPECT_EQ(profile().menuState, 0);
}

TEST_F(TermsTest, LaterStartsOpenTheMainMenuAtOnceOnItsMainPanel) {
  profile().termsAgreeded = 1;
  profile().SaveTermsData();
  profile().menuState = 1;
  profile().SaveMenuStateData();
  Restart();
  Open(menus::kTermsScene);
  EXPECT_EQ(rt().pendingSceneName(), menus::kMainMenuScene);
  headless->Step();
  EXPECT_EQ(rt().sceneName(), menus::kMainMenuScene);
  EXPECT_TRUE(Object("Panel_Principal").activeSelf());
  EXPECT_FALSE(Object("Panel_Jugar").activeSelf());
}

TEST_F(TermsTest, RefusingQuitsAndTheTermsComeBackOnTheNextStart) {
  Open(menus::kTermsScene);
  headless->Advance(0.1);
  ASSERT_TRUE(headless->Click("Boton_Rechazar"));
  EXPECT_TRUE(rt().quitRequested());
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  Restart();
  EXPECT_EQ(profile().termsAgreeded, 0);
  Open(menus::kTermsScene);
  headless->Step();
  EXPECT_EQ(rt().sceneName(), menus::kTermsScene);
}

TEST_F(TermsTest, TheLinkOpensTheTermsThenThePrivacyPageOnEveryPress) {
  Open(menus::kTermsScene);
  RecordBrowser();
  headless->Advance(0.1);
  ASSERT_TRUE(headless->Click("Boton_Ver"));
  ASSERT_TRUE(headless->Click("Boton_Ver"));
  EXPECT_THAT(opened, ElementsAre(menus::TermsDocumentUri(), menus::PrivacyPolicyUri(),
                                  menus::TermsDocumentUri(), menus::PrivacyPolicyUri()));
  EXPECT_THAT(menus::TermsDocumentUri(), StartsWith("https://"));
  EXPECT_THAT(menus::PrivacyPolicyUri(), StartsWith("https://"));
  EXPECT_NE(menus::TermsDocumentUri(), menus::PrivacyPolicyUri());
  EXPECT_EQ(rt().sceneName(), menus::kTermsScene);
}

// Without a browser the screen says so, with the addresses, instead of only the log.
TEST_F(TermsTest, WithoutABrowserTheScreenShowsWhereThePagesAre) {
  Open(menus::kTermsScene);
  bool browserOpens = false;
  rt().SetUrlOpener([&browserOpens](const std::string&) { return browserOpens; });
  headless->Advance(0.1);
  EXPECT_EQ(TextOf("Texto_Aviso"), "");
  ASSERT_TRUE(headless->Click("Boton_Ver"));
  EXPECT_EQ(TextOf("Texto_Aviso"), "No se pudo abrir el navegador. Las páginas están en:\n" +
                                       menus::TermsDocumentUri() + "\n" +
                                       menus::PrivacyPolicyUri());
  browserOpens = true;
  ASSERT_TRUE(headless->Click("Boton_Ver"));
  EXPECT_EQ(TextOf("Texto_Aviso"), "");
}

struct HelpTest : ShellFixture {
  MenuHelpManager* help = nullptr;
  void OpenHelp() {
    Open(menus::kHelpScene);
    headless->Step();
    help = &Controller<MenuHelpManager>();
  }
  void Next() { ASSERT_TRUE(headless->Click("Boton_Siguiente")); }
  void Prev() { ASSERT_TRUE(headless->Click("Boton_Anterior")); }
  // Where the previous button does nothing it looks unusable and takes no click.
  void ExpectPreviousDimmed(bool dimmed) {
    runtime::GameObject& button = Object("Boton_Anterior");
    EXPECT_EQ(button.GetComponent<runtime::Button>()->interactable, !dimmed);
    EXPECT_FLOAT_EQ(button.FindChild("Etiqueta")->GetComponent<runtime::Text>()->alpha(),
                    dimmed ? 0.45f : 1.0f);
    if (dimmed) {
      EXPECT_FALSE(headless->Click("Boton_Anterior"));
    }
  }
  int Shown() const { return help->ShownPage(); }
  int ShownCount() const {
    int count = 0;
    for (const runtime::GameObject* page : help->screens) count += page->activeSelf() ? 1 : 0;
    return count;
  }
  int Last() const { return static_cast<int>(help->screens.size()) - 1; }
  // Where the first start leaves the help: the profile screen once it exists, the main menu
  // until then.
  std::string ProfileOrMainMenu() {
    return rt().resources().Find(runtime::AssetKind::Scene, menus::kProfileScene)
               ? menus::kProfileScene
               : menus::kMainMenuScene;
  }
};

TEST_F(HelpTest, EveryPageHasItsText) {
  OpenHelp();
  ASSERT_GE(help->screens.size(), 3u);
  for (runtime::GameObject* page : help->screens) {
    EXPECT_FALSE(page->FindChild("Titulo")->GetComponent<runtime::Text>()->text.empty())
        << page->name();
    EXPECT_GT(page->FindChild("Cuerpo")->GetComponent<runtime::Text>()->text.size(), 100u)
        << page->name();
  }
}

TEST_F(HelpTest, FirstUseReadsFromTheFirstUsePageAndEndsOnTheProfileScreen) {
  OpenHelp();
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(TextOf("Pagina_Numero"), "1 / " + std::to_string(Last() + 1));
  headless->Advance(0.5);  // uncovered
  EXPECT_FALSE(help->exitMenuImage->gameObject().activeSelf());
  ExpectPreviousDimmed(true);  // on page 0: nothing
  EXPECT_EQ(Shown(), 0);
  for (int page = 1; page <= Last(); ++page) {
    Next();
    EXPECT_EQ(Shown(), page);
    EXPECT_EQ(ShownCount(), 1);
  }
  EXPECT_EQ(profile().playerSawHelp, 0);
  Next();
  EXPECT_EQ(profile().playerSawHelp, 1);
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  EXPECT_EQ(NextRequest(0.28), "");
  EXPECT_EQ(NextRequest(0.1), ProfileOrMainMenu());
  Restart();
  EXPECT_EQ(profile().playerSawHelp, 1);  // stored
}

TEST_F(HelpTest, LaterVisitsStartOnTheSecondPageAndEndOnTheMainMenuStoringNothing) {
  profile().playerSawHelp = 1;
  profile().SaveMenuStateData();
  Restart();
  OpenHelp();
  EXPECT_EQ(Shown(), 1);
  EXPECT_EQ(TextOf("Pagina_Numero"), "1 / " + std::to_string(Last()));
  headless->Advance(0.5);
  ExpectPreviousDimmed(true);  // the first-use page is out of reach
  EXPECT_EQ(Shown(), 1);
  Next();
  ExpectPreviousDimmed(false);
  Next();
  Prev();
  headless->Advance(0.4);
  EXPECT_EQ(Shown(), 2);
  while (Shown() != Last()) Next();
  Next();
  EXPECT_EQ(NextRequest(0.45), menus::kMainMenuScene);
  EXPECT_EQ(profile().playerSawHelp, 1);
}

// Every page has a way out: the exit button and Escape leave as the last page does, once.
TEST_F(HelpTest, TheExitButtonAndEscapeLeaveFromAnyPage) {
  OpenHelp();
  headless->Advance(0.5);
  Next();
  ASSERT_TRUE(headless->Click("Boton_Salir"));
  EXPECT_EQ(profile().playerSawHelp, 1);  // as at the end of the last page
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  headless->PressKey(runtime::Key::Escape);  // already leaving: no second exit
  EXPECT_EQ(NextRequest(0.45), ProfileOrMainMenu());
  EXPECT_EQ(std::count(rt().playedSounds().begin(), rt().playedSounds().end(), "menu_exit"), 1);

  Restart();
  OpenHelp();  // a returning reader, page 2 of the row
  headless->Advance(0.5);
  Next();
  headless->PressKey(runtime::Key::Escape);
  EXPECT_EQ(NextRequest(0.45), menus::kMainMenuScene);
}

TEST_F(HelpTest, PagesSlideInFromTheSideAndASecondPressDuringASlideIsNotQueued) {
  OpenHelp();
  headless->Advance(0.5);
  runtime::GameObject& second = *help->screens[1];
  runtime::GameObject& third = *help->screens[2];
  Next();
  EXPECT_EQ(Shown(), 1);
  EXPECT_GT(second.localPosition.x, 0.0f);  // sliding in from the right
  EXPECT_LT(second.localPosition.x, MenuHelpManager::kSlideFrom);

  // Pressed again mid-slide: the sliding page goes at once, the next one slides from 500.
  ASSERT_TRUE(headless->PressAt("Boton_Siguiente"));
  headless->Release();
  EXPECT_FALSE(second.activeSelf());
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(ShownCount(), 1);
  EXPECT_GT(third.localPosition.x, 0.0f);
  headless->Advance(0.4);
  EXPECT_FLOAT_EQ(third.localPosition.x, 0.0f);

  // Back: the previous page comes from the left, and ends where it belongs even though its
  // earlier slide was cut short.
  Prev();
  EXPECT_LT(second.localPosition.x, 0.0f);
  headless->Advance(0.4);
  EXPECT_FLOAT_EQ(second.localPosition.x, 0.0f);
  EXPECT_EQ(Shown(), 1);
}

// The whole first start as a player goes through it: terms, every help page, then the profile
// screen; and the start after it, straight to the main menu.
TEST_F(HelpTest, FirstStartGoesFromTheTermsThroughTheHelpToTheProfileThenLaterStartsToTheMenu) {
  Open(menus::kTermsScene);
  headless->Advance(0.1);
  ASSERT_TRUE(headless->Click("Boton_Aceptar"));
  EXPECT_EQ(RunUntilSceneChange(1.0), menus::kHelpScene);
  help = &Controller<MenuHelpManager>();
  EXPECT_EQ(Shown(), 0);
  headless->Advance(0.5);
  for (int page = 0; page < Last(); ++page) Next();
  Next();
  EXPECT_EQ(NextRequest(1.0), ProfileOrMainMenu());

  Restart();
  Open(menus::kTermsScene);
  EXPECT_EQ(RunUntilSceneChange(0.1), menus::kMainMenuScene);
  EXPECT_EQ(profile().menuState, 0);
}

TEST_F(HelpTest, AMissingSceneFallsBackWithADiagnosticLine) {
  log::Capture capture;
  EXPECT_EQ(menus::SceneOrFallback(rt(), menus::kHelpScene, "Otra"), menus::kHelpScene);
  EXPECT_TRUE(capture.lines().empty());
  EXPECT_EQ(menus::SceneOrFallback(rt(), "No_Existe", menus::kMainMenuScene),
            menus::kMainMenuScene);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], ::testing::HasSubstr("No_Existe"));
}

}  // namespace
}  // namespace truco::shell::testing
