// The SDL2 backend: the only part of the program that includes SDL.
//
//   Canvas        draws a DrawList with an SDL renderer (pictures through SDL_image, texts
//                 through SDL_ttf with a font found by fontconfig), on the portrait logical
//                 screen scaled into the output and letterboxed
//   Offscreen     a software renderer on a memory surface: frames without any display, saved
//                 as PNG (headless screenshots, benchmarks)
//   Mixer         one-shot sounds through SDL_mixer (absent audio device: silently off); the
//                 device is open only while sounds play, so a silent game wakes no audio thread
//   RunWindow     the desktop loop: a resizable window, input, pause/resume, quitting; a
//                 frame whose picture did not change is not drawn again; SDL's software
//                 renderer where the display has no GPU
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/DrawList.h"
#include "runtime/Runtime.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace truco::runtime::sdl {

// Initialises the SDL libraries the backend uses (video is separate); counted, so nested
// users are fine.
class Libraries {
 public:
  Libraries();
  ~Libraries();
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The file of the interface font ("DejaVu Sans", or what fontconfig offers for sans-serif).
std::string FindFontFile(bool bold);

// How a text item lays out: the size it is drawn at (logical pixels; below its own when it had
// to shrink to fit its box), its number of lines, and whether it fits its box at that size (a
// text that does not fit even at the smallest size it may shrink to overflows).
struct TextFit {
  float fontSize = 0;
  size_t lines = 0;
  bool fits = false;
};

class Canvas {
 public:
  Canvas(SDL_Renderer* renderer, const Resources& resources, Vec2 logicalSize);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void SetLogicalSize(Vec2 logicalSize);
  // An output pixel position (y down) as a logical screen position (y up), as of the last
  // frame drawn.
  Vec2 ToLogical(float outputX, float outputY) const;
  // Clears to the letterbox colour and draws the list; does not present.
  void Draw(const DrawList& list);
  // The layout a text item gets when drawn at the current output size.
  TextFit FitText(const DrawItem& item) const;
  // Takes a decoded picture as the sprite `name` (and frees the surface).
  void AdoptPicture(const std::string& name, SDL_Surface* surface);
  size_t cachedTextures() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Offscreen {
 public:
  Offscreen(const Resources& resources, int width, int height, Vec2 logicalSize);
  ~Offscreen();
  Offscreen(const Offscreen&) = delete;
  Offscreen& operator=(const Offscreen&) = delete;
  bool ok() const { return renderer_ != nullptr; }
  void Draw(const DrawList& list);
  TextFit FitText(const DrawItem& item) const;
  bool SavePng(const std::filesystem::path& file) const;
  // The colour of one output pixel as 0xRRGGBB (tests).
  uint32_t PixelAt(int x, int y) const;

 private:
  Libraries libraries_;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<Canvas> canvas_;
};

// Renders the runtime's current frame into a PNG of the given output size.
bool SaveScreenshot(const Runtime& runtime, const std::filesystem::path& file, int width = 540,
                    int height = 960);

// Draws an SVG into a PNG of the SVG's own size (designer sprites are drawn as SVG and shipped
// as PNG: decoding a PNG at start-up is several times quicker than rasterising the SVG).
bool RasterizeSvg(const std::filesystem::path& svg, const std::filesystem::path& png);

// The audio device opens at the first sound and closes after kSilentSeconds without one (an
// open device runs a thread that mixes silence dozens of times a second).
class Mixer : public AudioOut {
 public:
  static constexpr double kSilentSeconds = 10;

  explicit Mixer(const Resources& resources);
  ~Mixer() override;
  // False once the device could not be opened (then every sound is dropped).
  bool ok() const { return !failed_; }
  bool open() const { return open_; }
  void PlayOneShot(const std::string& clip, float volume) override;
  // Called now and then with a clock in seconds: closes the device after the silence.
  void Idle(double nowSeconds);

 private:
  bool Open();
  void Close();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool open_ = false;
  bool failed_ = false;
  double silentSince_ = -1;
};

// How the window draws. Software: SDL's software renderer into the window's own framebuffer
// (no OpenGL is loaded). Accelerated: SDL's GPU renderer (OpenGL), falling back to software.
// Automatic: the variable TRUCO_RENDERER when it names a choice, else SDL_RENDER_DRIVER's
// choice when that is set, else software on a display without a GPU and accelerated otherwise.
// Without a GPU, OpenGL is Mesa's software rasteriser: slow to start (about 90 ms here), about
// 90 MB and a thread per core, for a picture no better than SDL's own software renderer.
enum class RendererChoice { Automatic, Software, Accelerated };

// "auto", "software" or "accelerated"; nullopt for anything else.
std::optional<RendererChoice> ParseRendererChoice(std::string_view text);

struct WindowOptions {
  int width = 540;
  int height = 960;
  std::string title = "Truco";
  RendererChoice renderer = RendererChoice::Automatic;
  // The window's icon, a picture of the sprites (none when empty or missing).
  std::string iconSprite = "icon";
  // Called once, right after the first frame is on screen, with the renderer's name.
  std::function<void(const std::string& renderer)> onFirstFrame;
};

// Runs the window until the user closes it or the game quits. Returns the process exit code.
int RunWindow(Runtime& runtime, const WindowOptions& options);

}  // namespace truco::runtime::sdl
