// The app shell's screens: the terms screen, the help pages and the main menu, and what they
// share: the scene names, their page texts and leaving to a scene that may be missing.
#pragma once

#include <string>

namespace truco::runtime {
class Runtime;
class GameObject;
}  // namespace truco::runtime

namespace truco::menus {

inline constexpr const char* kTermsScene = "Menu_Terms";
inline constexpr const char* kHelpScene = "Help";
inline constexpr const char* kMainMenuScene = "Menu_Main";
inline constexpr const char* kProfileScene = "Menu_Profile";
inline constexpr const char* kScoreBoardScene = "Score_Board";
inline constexpr const char* kOfflineGameScene = "Offline_Game";

// `wanted` when the assets hold that scene; otherwise `fallback`, with a diagnostic line, so a
// screen that is not built yet never leaves the player on a dead end.
std::string SceneOrFallback(const runtime::Runtime& runtime, const std::string& wanted,
                            const std::string& fallback);

// Fills a page of text from the text asset named like the page object: its first line goes to
// the page's "Titulo" text, the rest to its "Cuerpo" text. False, with a diagnostic line, when
// the asset is missing; the page then keeps what the scene wrote.
bool FillPageFromText(runtime::Runtime& runtime, runtime::GameObject& page);

// Registers the controllers of the terms screen, the help and the main menu.
void RegisterShellScreens();

}  // namespace truco::menus
