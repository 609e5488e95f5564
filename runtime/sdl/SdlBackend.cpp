#include "runtime/sdl/SdlBackend.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <unordered_map>

#include "engine/Log.h"
#include "runtime/RichText.h"

namespace truco::runtime::sdl {

// Libraries ---------------------------------------------------------------------------------

namespace {
int libraryUsers = 0;
bool librariesOk = false;
}  // namespace

Libraries::Libraries() {
  if (libraryUsers++ == 0) {
    librariesOk = TTF_Init() == 0;
    IMG_Init(IMG_INIT_PNG);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    if (!librariesOk) log::Line("Runtime: SDL_ttf no arrancó: ", TTF_GetError());
  }
  ok_ = librariesOk;
}

Libraries::~Libraries() {
  if (--libraryUsers == 0) {
    IMG_Quit();
    TTF_Quit();
    FcFini();  // fontconfig's configuration, loaded by the first font lookup
  }
}

std::string FindFontFile(bool bold) {
  static std::map<bool, std::string> found;
  if (auto cached = found.find(bold); cached != found.end()) return cached->second;
  std::string file;
  if (FcInit()) {
    const char* name = bold ? "DejaVu Sans:style=Bold" : "DejaVu Sans:style=Book";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      file = reinterpret_cast<const char*>(path);
    }
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  if (file.empty()) log::Line("Runtime: fontconfig no encontró ninguna fuente");
  found[bold] = file;
  return file;
}

// Canvas ------------------------------------------------------------------------------------

namespace {
constexpr size_t kMaxTextTextures = 1024;

struct CachedTexture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};

Uint8 Channel(float value) {
  return static_cast<Uint8>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

struct Segment {
  std::string text;
  Color color;
  bool bold = false;
  int width = 0;
};
struct Line {
  std::vector<Segment> segments;
  int width = 0;
};
}  // namespace

struct Canvas::Impl {
  SDL_Renderer* renderer;
  const Resources& resources;
  Vec2 logical;
  // The letterbox: output pixels per logical pixel, and where the logical screen sits in the
  // output (set by Fit at the start of every frame).
  float outputScale = 1;
  SDL_Rect content{0, 0, 0, 0};
  std::unordered_map<std::string, CachedTexture> sprites;
  std::unordered_map<std::string, CachedTexture> texts;
  std::map<std::pair<bool, int>, TTF_Font*> fonts;
  // Software rendering only: pictures kept ready at the pixel size they are drawn at, so a
  // frame copies them instead of resampling them (resampling the table's felt alone took most
  // of a frame). A size gets its copy when two frames in a row ask for it, so sizes that
  // change every frame (a tween) make none; copies unused for a while go.
  struct Resized {
    SDL_Texture* texture = nullptr;
    uint64_t lastFrame = 0;
  };
  std::map<std::tuple<std::string, int, int>, Resized> resized;
  bool software = false;
  uint64_t frame = 0;
  size_t resizedPixels = 0;

  Impl(SDL_Renderer* r, const Resources& res, Vec2 size)
      : renderer(r), resources(res), logical(size) {}
  ~Impl() {
    for (auto& entry : resized) {
      if (entry.second.texture) SDL_DestroyTexture(entry.second.texture);
    }
    for (auto& entry : sprites) {
      if (entry.second.texture) SDL_DestroyTexture(entry.second.texture);
    }
    ClearTexts();
    for (auto& entry : fonts) {
      if (entry.second) TTF_CloseFont(entry.second);
    }
  }

  void ClearTexts() {
    for (auto& entry : texts) SDL_DestroyTexture(entry.second.texture);
    texts.clear();
  }

  // Output pixels per logical pixel.
  float Scale() const { return outputScale; }

  static constexpr uint64_t kResizedKeptFrames = 120;
  static constexpr size_t kResizedPixelBudget = 4u << 20;  // 16 MB of copies at most

  // `sprite` as drawn at width × height output pixels: its resized copy when there is one.
  SDL_Texture* AtSize(const std::string& name, const CachedTexture& sprite, int width, int height) {
    if (!software || width <= 0 || height <= 0 ||
        (width == sprite.width && height == sprite.height)) {
      return sprite.texture;
    }
    Resized& entry = resized[std::make_tuple(name, width, height)];
    const uint64_t previous = entry.lastFrame;
    entry.lastFrame = frame;
    if (entry.texture != nullptr) return entry.texture;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A new entry has lastFrame 0, and frames count from 1.
    const bool askedLastFrame = previous != 0 && previous + 1 == frame;
    if (!askedLastFrame || resizedPixels + pixels > kResizedPixelBudget) {
      return sprite.texture;
    }
    SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_TARGET, width, height);
    if (made == nullptr) return sprite.texture;
    SDL_Texture* target = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, made);
    SDL_RenderSetClipRect(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0);
    SDL_RenderClear(renderer);
    Uint8 red = 255, green = 255, blue = 255, alpha = 255;
    SDL_GetTextureColorMod(sprite.texture, &red, &green, &blue);
    SDL_GetTextureAlphaMod(sprite.texture, &alpha);
    SDL_SetTextureColorMod(sprite.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(sprite.texture, 255);
    SDL_SetTextureBlendMode(sprite.texture, SDL_BLENDMODE_NONE);
    SDL_RenderCopy(renderer, sprite.texture, nullptr, nullptr);
    SDL_SetTextureBlendMode(sprite.texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureColorMod(sprite.texture, red, green, blue);
    SDL_SetTextureAlphaMod(sprite.texture, alpha);
    SDL_SetRenderTarget(renderer, target);
    SDL_RenderSetClipRect(renderer, &content);
    SDL_SetTextureBlendMode(made, SDL_BLENDMODE_BLEND);
    entry.texture = made;
    resizedPixels += pixels;
    return made;
  }

  // After a frame: copies no frame asked for lately go.
  void DropUnusedResized() {
    for (auto entry = resized.begin(); entry != resized.end();) {
      if (entry->second.lastFrame + kResizedKeptFrames < frame) {
        if (entry->second.texture != nullptr) {
          SDL_DestroyTexture(entry->second.texture);
          resizedPixels -= static_cast<size_t>(std::get<1>(entry->first)) *
                           static_cast<size_t>(std::get<2>(entry->first));
        }
        entry = resized.erase(entry);
      } else {
        ++entry;
      }
    }
  }

  // The logical screen scaled to fit the output, centred, with black bars on the two sides
  // left over. Done here rather than with SDL's logical size: SDL's software renderer places
  // rotated pictures wrongly when the logical screen is offset in the output.
  void Fit() {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0 ||
        logical.x <= 0 || logical.y <= 0) {
      outputScale = 1;
      content = {0, 0, width, height};
      return;
    }
    outputScale =
        std::min(static_cast<float>(width) / logical.x, static_cast<float>(height) / logical.y);
    content.w = static_cast<int>(std::floor(logical.x * outputScale));
    content.h = static_cast<int>(std::floor(logical.y * outputScale));
    content.x = (width - content.w) / 2;
    content.y = (height - content.h) / 2;
  }

  // From logical coordinates with y down (Flip) to output pixels.
  SDL_FPoint Out(SDL_FPoint point) const {
    return {static_cast<float>(content.x) + point.x * outputScale,
            static_cast<float>(content.y) + point.y * outputScale};
  }
  SDL_FRect Out(const SDL_FRect& rect) const {
    const SDL_FPoint corner = Out(SDL_FPoint{rect.x, rect.y});
    return {corner.x, corner.y, rect.w * outputScale, rect.h * outputScale};
  }

  TTF_Font* Font(bool bold, int pixels) {
    pixels = std::clamp(pixels, 4, 400);
    auto key = std::make_pair(bold, pixels);
    if (auto found = fonts.find(key); found != fonts.end()) return found->second;
    TTF_Font* font = nullptr;
    const std::string file = FindFontFile(bold);
    if (!file.empty()) font = TTF_OpenFont(file.c_str(), pixels);
    if (font == nullptr) log::Line("Runtime: no se pudo abrir la fuente ", file);
    fonts[key] = font;
    return font;
  }

  const CachedTexture* Sprite(const std::string& name) {
    if (auto found = sprites.find(name); found != sprites.end()) {
      return found->second.texture ? &found->second : nullptr;
    }
    CachedTexture loaded;
    if (auto path = resources.Find(AssetKind::Sprite, name)) {
      loaded.texture = IMG_LoadTexture(renderer, path->c_str());
      if (loaded.texture) {
        SDL_QueryTexture(loaded.texture, nullptr, nullptr, &loaded.width, &loaded.height);
        SDL_SetTextureBlendMode(loaded.texture, SDL_BLENDMODE_BLEND);
      } else {
        log::Line("Runtime: no se pudo leer la imagen ", path->string(), ": ", IMG_GetError());
      }
    } else {
      log::Line("Runtime: no existe la imagen ", name);
    }
    auto& stored = sprites[name] = loaded;
    return stored.texture ? &stored : nullptr;
  }

  // White text; colour and alpha come from the texture's modulation when drawn.
  const CachedTexture* TextTexture(const std::string& text, bool bold, int pixels) {
    std::string key = std::to_string(pixels) + (bold ? "b|" : "r|") + text;
    if (auto found = texts.find(key); found != texts.end()) return &found->second;
    if (texts.size() >= kMaxTextTextures) ClearTexts();
    TTF_Font* font = Font(bold, pixels);
    if (font == nullptr || text.empty()) return nullptr;
    SDL_Surface* surface =
        TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (surface == nullptr) return nullptr;
    CachedTexture made;
    made.texture = SDL_CreateTextureFromSurface(renderer, surface);
    made.width = surface->w;
    made.height = surface->h;
    SDL_FreeSurface(surface);
    if (made.texture == nullptr) return nullptr;
    SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
    return &(texts[key] = made);
  }

  // Logical coordinates (origin bottom-left, y up) to logical coordinates with y down.
  SDL_FPoint Flip(Vec2 point) const { return {point.x, logical.y - point.y}; }

  void DrawQuad(const DrawItem& item) {
    const float radians = item.rotation * 3.14159265358979f / 180.0f;
    const float cosine = std::cos(radians), sine = std::sin(radians);
    const float halfW = item.size.x * 0.5f, halfH = item.size.y * 0.5f;
    const SDL_Color color{Channel(item.color.r), Channel(item.color.g), Channel(item.color.b),
                          Channel(item.color.a)};
    const Vec2 offsets[4] = {{-halfW, -halfH}, {-halfW, halfH}, {halfW, halfH}, {halfW, -halfH}};
    SDL_Vertex vertices[4];
    for (int index = 0; index < 4; ++index) {
      const Vec2 turned{offsets[index].x * cosine - offsets[index].y * sine,
                        offsets[index].x * sine + offsets[index].y * cosine};
      vertices[index].position = Out(Flip(item.center + turned));
      vertices[index].color = color;
      vertices[index].tex_coord = {0, 0};
    }
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer, nullptr, vertices, 4, kIndices, 6);
  }

  void DrawSprite(const DrawItem& item) {
    const CachedTexture* sprite = Sprite(item.sprite);
    if (sprite == nullptr) {
      DrawQuad(item);
      return;
    }
    Vec2 size = item.size;
    if (item.preserveAspect && sprite->width > 0 && sprite->height > 0) {
      const float aspect = static_cast<float>(sprite->width) / static_cast<float>(sprite->height);
      if (size.x / size.y > aspect) {
        size.x = size.y * aspect;
      } else {
        size.y = size.x / aspect;
      }
    }
    const SDL_FPoint center = Flip(item.center);
    const SDL_FRect target =
        Out(SDL_FRect{center.x - size.x * 0.5f, center.y - size.y * 0.5f, size.x, size.y});
    // The software renderer draws a rectangle of the truncated size.
    SDL_Texture* texture =
        AtSize(item.sprite, *sprite, static_cast<int>(target.w), static_cast<int>(target.h));
    SDL_SetTextureColorMod(texture, Channel(item.color.r), Channel(item.color.g),
                           Channel(item.color.b));
    SDL_SetTextureAlphaMod(texture, Channel(item.color.a));
    if (item.rotation == 0) {
      SDL_RenderCopyF(renderer, texture, nullptr, &target);
    } else {
      SDL_RenderCopyExF(renderer, texture, nullptr, &target, -item.rotation, nullptr,
                        SDL_FLIP_NONE);
    }
  }

  // Greedy word wrap within the item's width; explicit newlines break lines. Lines break only
  // at spaces: a word whose pieces differ in colour or weight ("<color=…>cuatro</color>.")
  // moves to the next line whole, never leaving its last piece alone there.
  std::vector<Line> Layout(const DrawItem& item, int pixels, float scale) {
    std::vector<TextRun> runs =
        item.richText ? ParseRichText(item.text) : std::vector<TextRun>{{item.text, {}, false}};
    const int maxWidth = static_cast<int>(item.size.x * scale);
    auto measure = [&](const std::string& text, bool bold) {
      int width = 0, height = 0;
      if (TTF_Font* font = Font(bold, pixels)) TTF_SizeUTF8(font, text.c_str(), &width, &height);
      return width;
    };

    // Step 1. Words: the pieces up to and including the spaces after them.
    struct Piece {
      std::string text;
      Color color;
      bool bold = false;
    };
    struct Word {
      std::vector<Piece> pieces;
      bool breakAfter = false;  // an explicit newline follows
    };
    std::vector<Word> words(1);
    for (const TextRun& run : runs) {
      const Color color =
          run.color ? run.color->WithAlpha(run.color->a * item.color.a) : item.color;
      const bool bold = run.bold || item.bold;
      size_t at = 0;
      while (at < run.text.size()) {
        if (run.text[at] == '\n') {
          words.back().breakAfter = true;
          words.emplace_back();
          ++at;
          continue;
        }
        size_t end = at;
        while (end < run.text.size() && run.text[end] != ' ' && run.text[end] != '\n') ++end;
        const bool spaced = end < run.text.size() && run.text[end] == ' ';
        while (end < run.text.size() && run.text[end] == ' ') ++end;
        words.back().pieces.push_back({run.text.substr(at, end - at), color, bold});
        at = end;
        if (spaced) words.emplace_back();
      }
    }

    // Step 2. Lines.
    std::vector<Line> lines(1);
    auto append = [&](const Piece& piece) {
      Line& line = lines.back();
      if (!line.segments.empty() && line.segments.back().color == piece.color &&
          line.segments.back().bold == piece.bold) {
        Segment& last = line.segments.back();
        last.text += piece.text;
        const int width = measure(last.text, piece.bold);
        line.width += width - last.width;
        last.width = width;
      } else {
        const int width = measure(piece.text, piece.bold);
        line.segments.push_back({piece.text, piece.color, piece.bold, width});
        line.width += width;
      }
    };
    for (const Word& word : words) {
      if (!word.pieces.empty() && !lines.back().segments.empty() && maxWidth > 0) {
        int width = 0;
        for (size_t index = 0; index < word.pieces.size(); ++index) {
          std::string text = word.pieces[index].text;
          if (index + 1 == word.pieces.size()) {
            while (!text.empty() && text.back() == ' ') text.pop_back();
          }
          width += measure(text, word.pieces[index].bold);
        }
        if (lines.back().width + width > maxWidth) lines.emplace_back();
      }
      for (const Piece& piece : word.pieces) append(piece);
      if (word.breakAfter) lines.emplace_back();
    }
    return lines;
  }

  // The widest line without its trailing spaces, in output pixels.
  int VisibleWidth(const Line& line, int pixels) {
    int width = line.width;
    if (!line.segments.empty()) {
      const Segment& last = line.segments.back();
      std::string trimmed = last.text;
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
      if (trimmed.size() != last.text.size()) {
        int trimmedWidth = 0, height = 0;
        TTF_SizeUTF8(Font(last.bold, pixels), trimmed.c_str(), &trimmedWidth, &height);
        width -= last.width - trimmedWidth;
      }
    }
    return width;
  }

  // The text laid out at the largest size, from its own down to kSmallestShrink of it, at which
  // its lines fit the item's box; at the smallest size when none does.
  struct Fitted {
    int pixels = 0;
    std::vector<Line> lines;
    bool fits = false;
  };
  static constexpr float kSmallestShrink = 0.6f;
  Fitted FitToBox(const DrawItem& item) {
    const float scale = Scale();
    const int designed = std::max(4, static_cast<int>(std::lround(item.fontSize * scale)));
    const int smallest = std::max(4, static_cast<int>(std::lround(designed * kSmallestShrink)));
    const float boxWidth = item.size.x * scale;
    const float boxHeight = item.size.y * scale;
    Fitted fitted;
    for (int pixels = designed;; pixels = std::max(smallest, pixels * 19 / 20)) {
      TTF_Font* font = Font(item.bold, pixels);
      if (font == nullptr) return fitted;
      fitted.pixels = pixels;
      fitted.lines = Layout(item, pixels, scale);
      const float height =
          static_cast<float>(TTF_FontLineSkip(font)) * static_cast<float>(fitted.lines.size());
      int widest = 0;
      for (const Line& line : fitted.lines) widest = std::max(widest, VisibleWidth(line, pixels));
      // Half a pixel of slack for rounding; a box without a size takes any text.
      fitted.fits = (boxHeight <= 0 || height <= boxHeight + 0.5f) &&
                    (boxWidth <= 0 || static_cast<float>(widest) <= boxWidth + 0.5f);
      if (fitted.fits || pixels <= smallest) return fitted;
    }
  }

  void DrawText(const DrawItem& item) {
    const float scale = Scale();
    Fitted fitted = FitToBox(item);
    const int pixels = fitted.pixels;
    TTF_Font* font = pixels > 0 ? Font(item.bold, pixels) : nullptr;
    if (font == nullptr) return;
    const std::vector<Line>& lines = fitted.lines;
    const float lineHeight = static_cast<float>(TTF_FontLineSkip(font)) / scale;
    const float blockHeight = lineHeight * static_cast<float>(lines.size());
    const SDL_FPoint center = Flip(item.center);
    const float top = center.y - item.size.y * 0.5f;
    const float left = center.x - item.size.x * 0.5f;
    float y = top;
    if (item.vertical == VerticalAlign::Middle) y = top + (item.size.y - blockHeight) * 0.5f;
    if (item.vertical == VerticalAlign::Bottom) y = top + item.size.y - blockHeight;
    for (const Line& line : lines) {
      // Trailing spaces do not count for alignment.
      const float lineWidth = static_cast<float>(VisibleWidth(line, pixels)) / scale;
      float x = left;
      if (item.horizontal == HorizontalAlign::Center) x = left + (item.size.x - lineWidth) * 0.5f;
      if (item.horizontal == HorizontalAlign::Right) x = left + item.size.x - lineWidth;
      for (const Segment& segment : line.segments) {
        const CachedTexture* texture = TextTexture(segment.text, segment.bold, pixels);
        if (texture != nullptr) {
          SDL_SetTextureColorMod(texture->texture, Channel(segment.color.r),
                                 Channel(segment.color.g), Channel(segment.color.b));
          SDL_SetTextureAlphaMod(texture->texture, Channel(segment.color.a));
          const SDL_FRect target = Out(SDL_FRect{x, y, static_cast<float>(texture->width) / scale,
                                                 static_cast<float>(texture->height) / scale});
          SDL_RenderCopyF(renderer, texture->texture, nullptr, &target);
        }
        x += static_cast<float>(segment.width) / scale;
      }
      y += lineHeight;
    }
  }
};

Canvas::Canvas(SDL_Renderer* renderer, const Resources& resources, Vec2 logicalSize)
    : impl_(std::make_unique<Impl>(renderer, resources, logicalSize)) {
  SDL_RendererInfo info;
  impl_->software =
      SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  SetLogicalSize(logicalSize);
}

Canvas::~Canvas() = default;

void Canvas::SetLogicalSize(Vec2 logicalSize) {
  impl_->logical = logicalSize;
  SDL_SetRenderDrawBlendMode(impl_->renderer, SDL_BLENDMODE_BLEND);
  impl_->Fit();
}

Vec2 Canvas::ToLogical(float outputX, float outputY) const {
  const float scale = impl_->outputScale > 0 ? impl_->outputScale : 1;
  return {(outputX - static_cast<float>(impl_->content.x)) / scale,
          impl_->logical.y - (outputY - static_cast<float>(impl_->content.y)) / scale};
}

TextFit Canvas::FitText(const DrawItem& item) const {
  const Impl::Fitted fitted = impl_->FitToBox(item);
  const float scale = impl_->Scale() > 0 ? impl_->Scale() : 1;
  return TextFit{static_cast<float>(fitted.pixels) / scale, fitted.lines.size(), fitted.fits};
}

void Canvas::Draw(const DrawList& list) {
  ++impl_->frame;
  impl_->Fit();
  SDL_RenderSetClipRect(impl_->renderer, nullptr);
  SDL_SetRenderDrawColor(impl_->renderer, 0, 0, 0, 255);
  SDL_RenderClear(impl_->renderer);
  SDL_RenderSetClipRect(impl_->renderer, &impl_->content);
  for (const DrawItem& item : list) {
    switch (item.kind) {
      case DrawItem::Kind::Rect:
        impl_->DrawQuad(item);
        break;
      case DrawItem::Kind::Sprite:
        impl_->DrawSprite(item);
        break;
      case DrawItem::Kind::Text:
        impl_->DrawText(item);
        break;
    }
  }
  impl_->DropUnusedResized();
}

void Canvas::AdoptPicture(const std::string& name, SDL_Surface* surface) {
  if (surface == nullptr) return;
  if (impl_->sprites.count(name) == 0) {
    CachedTexture made;
    made.texture = SDL_CreateTextureFromSurface(impl_->renderer, surface);
    if (made.texture != nullptr) {
      made.width = surface->w;
      made.height = surface->h;
      SDL_SetTextureBlendMode(made.texture, SDL_BLENDMODE_BLEND);
      impl_->sprites[name] = made;
    }
  }
  SDL_FreeSurface(surface);
}

size_t Canvas::cachedTextures() const {
  return impl_->sprites.size() + impl_->texts.size();
}

// Offscreen ---------------------------------------------------------------------------------

Offscreen::Offscreen(const Resources& resources, int width, int height, Vec2 logicalSize) {
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface_ != nullptr) renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (renderer_ == nullptr) {
    log::Line("Runtime: no se pudo crear el dibujo en memoria: ", SDL_GetError());
    return;
  }
  canvas_ = std::make_unique<Canvas>(renderer_, resources, logicalSize);
}

Offscreen::~Offscreen() {
  canvas_.reset();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (surface_ != nullptr) SDL_FreeSurface(surface_);
}

void Offscreen::Draw(const DrawList& list) {
  if (canvas_) canvas_->Draw(list);
}

TextFit Offscreen::FitText(const DrawItem& item) const {
  return canvas_ ? canvas_->FitText(item) : TextFit{};
}

bool Offscreen::SavePng(const std::filesystem::path& file) const {
  if (surface_ == nullptr) return false;
  if (IMG_SavePNG(surface_, file.c_str()) != 0) {
    log::Line("Runtime: no se pudo guardar ", file.string(), ": ", IMG_GetError());
    return false;
  }
  return true;
}

uint32_t Offscreen::PixelAt(int x, int y) const {
  if (surface_ == nullptr || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) return 0;
  const auto* row = static_cast<const uint8_t*>(surface_->pixels) + y * surface_->pitch;
  uint32_t pixel = 0;
  std::memcpy(&pixel, row + x * 4, 4);
  return pixel & 0xFFFFFF;  // ARGB8888: the low three bytes are RGB
}

bool SaveScreenshot(const Runtime& runtime, const std::filesystem::path& file, int width,
                    int height) {
  Offscreen target(runtime.resources(), width, height, runtime.screenSize());
  if (!target.ok()) return false;
  target.Draw(runtime.BuildDrawList());
  return target.SavePng(file);
}

bool RasterizeSvg(const std::filesystem::path& svg, const std::filesystem::path& png) {
  Libraries libraries;
  SDL_Surface* surface = IMG_Load(svg.c_str());
  if (surface == nullptr) {
    log::Line("Runtime: no se pudo leer ", svg.string(), ": ", IMG_GetError());
    return false;
  }
  const bool saved = IMG_SavePNG(surface, png.c_str()) == 0;
  if (!saved) log::Line("Runtime: no se pudo guardar ", png.string(), ": ", IMG_GetError());
  SDL_FreeSurface(surface);
  return saved;
}

// Mixer -------------------------------------------------------------------------------------

struct Mixer::Impl {
  const Resources& resources;
  std::unordered_map<std::string, Mix_Chunk*> chunks;
  explicit Impl(const Resources& res) : resources(res) {}
  ~Impl() {
    for (auto& entry : chunks) {
      if (entry.second) Mix_FreeChunk(entry.second);
    }
  }
};

Mixer::Mixer(const Resources& resources) : impl_(std::make_unique<Impl>(resources)) {}

Mixer::~Mixer() {
  Close();
}

bool Mixer::Open() {
  if (open_) return true;
  if (failed_) return false;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    log::Line("Runtime: sin sonido (", SDL_GetError(), ")");
    failed_ = true;
    return false;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    log::Line("Runtime: sin sonido (", Mix_GetError(), ")");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    failed_ = true;
    return false;
  }
  Mix_AllocateChannels(16);
  open_ = true;
  silentSince_ = -1;
  return true;
}

// The clips are converted to the open device's format when loaded, so they go with it.
void Mixer::Close() {
  if (!open_) return;
  Mix_HaltChannel(-1);
  for (auto& entry : impl_->chunks) {
    if (entry.second) Mix_FreeChunk(entry.second);
  }
  impl_->chunks.clear();
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  open_ = false;
}

void Mixer::Idle(double nowSeconds) {
  if (!open_) return;
  if (Mix_Playing(-1) > 0) {
    silentSince_ = -1;
  } else if (silentSince_ < 0) {
    silentSince_ = nowSeconds;
  } else if (nowSeconds - silentSince_ >= kSilentSeconds) {
    Close();
  }
}

void Mixer::PlayOneShot(const std::string& clip, float volume) {
  if (!Open()) return;
  silentSince_ = -1;
  Mix_Chunk*& chunk = impl_->chunks[clip];
  if (chunk == nullptr) {
    if (auto path = impl_->resources.Find(AssetKind::Sound, clip)) {
      chunk = Mix_LoadWAV(path->c_str());
    }
    if (chunk == nullptr) {
      log::Line("Runtime: no se pudo cargar el sonido ", clip);
      return;
    }
  }
  // A free channel each time: quick repeats overlap instead of cutting each other.
  const int channel = Mix_PlayChannel(-1, chunk, 0);
  if (channel >= 0) {
    Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * 128)));
  }
}

// The window loop ---------------------------------------------------------------------------

namespace {
std::optional<Key> KeyOf(SDL_Keycode code) {
  switch (code) {
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Return;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return Key::Escape;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    default:
      return std::nullopt;
  }
}
}  // namespace

namespace {

// Whether the display renders with a GPU. X11: the server offers direct rendering (DRI3 or
// DRI2, which every Mesa GPU driver uses) or NVIDIA's GLX; a server without them (Xvfb, a
// plain framebuffer) can only give software OpenGL. Wayland: a DRM render node the user may
// open. Other window systems (kmsdrm) need a GPU to run at all.
bool DisplayHasGpu(SDL_Window* window) {
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver == "offscreen" || driver == "dummy" || driver == "evdev") return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (driver == "x11" && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE &&
      info.subsystem == SDL_SYSWM_X11) {
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"}) {
      int opcode = 0, firstEvent = 0, firstError = 0;
      if (XQueryExtension(info.info.x11.display, extension, &opcode, &firstEvent, &firstError)) {
        return true;
      }
    }
    return false;
  }
  if (driver == "wayland") {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("renderD", 0) == 0 && ::access(entry.path().c_str(), R_OK | W_OK) == 0) {
        return true;
      }
    }
    return false;
  }
  return true;
}

RendererChoice ResolveRendererChoice(RendererChoice asked, SDL_Window* window) {
  if (asked != RendererChoice::Automatic) return asked;
  if (const char* variable = std::getenv("TRUCO_RENDERER"); variable && *variable) {
    const std::optional<RendererChoice> named = ParseRendererChoice(variable);
    if (!named) {
      log::Line("Runtime: TRUCO_RENDERER espera auto, software o accelerated, no \"", variable,
                "\"; se elige solo");
    } else if (*named != RendererChoice::Automatic) {
      return *named;
    }
  }
  // SDL's own variable names a driver: SDL picks it.
  if (const char* sdlDriver = std::getenv("SDL_RENDER_DRIVER"); sdlDriver && *sdlDriver) {
    return RendererChoice::Accelerated;
  }
  return DisplayHasGpu(window) ? RendererChoice::Accelerated : RendererChoice::Software;
}

SDL_Renderer* CreateRenderer(SDL_Window* window, RendererChoice choice) {
  SDL_Renderer* renderer = nullptr;
  if (choice == RendererChoice::Software) {
    // The software renderer draws into the window's framebuffer; without this SDL would make
    // that framebuffer an OpenGL texture, loading OpenGL after all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  } else {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  return renderer;
}

void SetWindowIcon(SDL_Window* window, const Resources& resources, const std::string& sprite) {
  if (sprite.empty()) return;
  const std::optional<std::filesystem::path> path = resources.Find(AssetKind::Sprite, sprite);
  if (!path) return;
  SDL_Surface* icon = IMG_Load(path->c_str());
  if (icon == nullptr) {
    log::Line("Runtime: no se pudo leer el ícono ", path->string(), ": ", IMG_GetError());
    return;
  }
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}
}  // namespace

std::optional<RendererChoice> ParseRendererChoice(std::string_view text) {
  if (text == "auto") return RendererChoice::Automatic;
  if (text == "software") return RendererChoice::Software;
  if (text == "accelerated") return RendererChoice::Accelerated;
  return std::nullopt;
}

// The window loop's pace: a frame every 16 ms while anything moves, every 80 ms once the
// picture has stayed the same for a second; a frame steps game time by at most 0.1 s.
constexpr int kFrameWaitMs = 16;
constexpr int kStillWaitMs = 80;
constexpr double kStillAfterSeconds = 1.0;
constexpr double kLongestStep = 0.1;

// Decodes, on a thread of its own, the pictures the first frame shows and looks up the font,
// while the main thread has SDL open the window and its renderer (tens of milliseconds each).
class FirstFramePreload {
 public:
  explicit FirstFramePreload(const Runtime& runtime) {
    for (const DrawItem& item : runtime.BuildDrawList()) {
      if (item.kind != DrawItem::Kind::Sprite || item.sprite.empty()) continue;
      const bool listed =
          std::any_of(pictures_.begin(), pictures_.end(),
                      [&](const Picture& picture) { return picture.name == item.sprite; });
      if (listed) continue;
      if (auto path = runtime.resources().Find(AssetKind::Sprite, item.sprite)) {
        pictures_.push_back({item.sprite, *path, nullptr});
      }
    }
    IMG_Init(IMG_INIT_PNG);  // before the thread: it is not safe to start from two at once
    decoder_ = std::thread([this] {
      for (Picture& picture : pictures_) picture.surface = IMG_Load(picture.path.c_str());
      FindFontFile(false);
      FindFontFile(true);
    });
  }
  ~FirstFramePreload() {
    Join();
    for (Picture& picture : pictures_) SDL_FreeSurface(picture.surface);
  }
  FirstFramePreload(const FirstFramePreload&) = delete;
  FirstFramePreload& operator=(const FirstFramePreload&) = delete;

  // Waits for the decoding and gives the pictures to the canvas.
  void HandTo(Canvas& canvas) {
    Join();
    for (Picture& picture : pictures_) {
      canvas.AdoptPicture(picture.name, picture.surface);
      picture.surface = nullptr;
    }
  }

 private:
  struct Picture {
    std::string name;
    std::filesystem::path path;
    SDL_Surface* surface;
  };
  void Join() {
    if (decoder_.joinable()) decoder_.join();
  }
  std::vector<Picture> pictures_;
  std::thread decoder_;
};

int RunWindow(Runtime& runtime, const WindowOptions& options) {
  FirstFramePreload preload(runtime);
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    log::Line("Runtime: no se pudo abrir la ventana: ", SDL_GetError());
    return 1;
  }
  Libraries libraries;
  SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    log::Line("Runtime: no se pudo abrir la ventana: ", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SetWindowIcon(window, runtime.resources(), options.iconSprite);
  SDL_Renderer* renderer = CreateRenderer(window, ResolveRendererChoice(options.renderer, window));
  if (renderer == nullptr) {
    log::Line("Runtime: no se pudo dibujar en la ventana: ", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 1;
  }
  // The screen stays awake while the game runs.
  SDL_DisableScreenSaver();
  SDL_StartTextInput();
  int exitCode = 0;
  {
    Mixer mixer(runtime.resources());
    runtime.SetAudioOut(&mixer);
    Canvas canvas(renderer, runtime.resources(), runtime.screenSize());
    preload.HandTo(canvas);
    DrawList shown;
    bool mustDraw = true;
    bool presentedOnce = false;
    // Seconds the picture has stayed the same with no event.
    double stillSeconds = 0;
    Uint64 last = SDL_GetPerformanceCounter();
    const double frequency = static_cast<double>(SDL_GetPerformanceFrequency());
    // Pointer positions come in window units; the canvas maps output pixels (more of them than
    // window units on a high-density screen) to the logical screen.
    auto toLogical = [&](int x, int y) {
      int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
      SDL_GetWindowSize(window, &windowWidth, &windowHeight);
      SDL_GetRendererOutputSize(renderer, &outputWidth, &outputHeight);
      const float ratioX =
          windowWidth > 0 ? static_cast<float>(outputWidth) / static_cast<float>(windowWidth) : 1;
      const float ratioY = windowHeight > 0
                               ? static_cast<float>(outputHeight) / static_cast<float>(windowHeight)
                               : 1;
      return canvas.ToLogical(static_cast<float>(x) * ratioX, static_cast<float>(y) * ratioY);
    };
    while (!runtime.quitRequested()) {
      SDL_Event event;
      // While nothing changes the loop sleeps in the event queue, waking at the frame rate so
      // that timers and routines still run. After a second of stillness it wakes less often
      // (an idle menu then costs next to no processor time); the wait stays under the longest
      // frame step, so game time keeps up with the clock, and any event or change of the
      // picture brings back the frame rate. A timer due while still runs at most one still
      // wait late.
      const int waitMs = stillSeconds >= kStillAfterSeconds ? kStillWaitMs : kFrameWaitMs;
      bool have = mustDraw ? SDL_PollEvent(&event) != 0 : SDL_WaitEventTimeout(&event, waitMs) != 0;
      if (have) stillSeconds = 0;
      while (have) {
        switch (event.type) {
          case SDL_QUIT:
            runtime.Quit();
            break;
          case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
              runtime.input().PointerPressed(toLogical(event.button.x, event.button.y));
            }
            break;
          case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
              runtime.input().PointerReleased(toLogical(event.button.x, event.button.y));
            }
            break;
          case SDL_MOUSEMOTION:
            runtime.input().PointerMoved(toLogical(event.motion.x, event.motion.y));
            break;
          case SDL_KEYDOWN:
            if (auto key = KeyOf(event.key.keysym.sym)) runtime.input().KeyPressed(*key);
            break;
          case SDL_TEXTINPUT:
            runtime.input().TextTyped(event.text.text);
            break;
          case SDL_APP_WILLENTERBACKGROUND:
            runtime.SetPaused(true);
            break;
          case SDL_APP_DIDENTERFOREGROUND:
            runtime.SetPaused(false);
            break;
          case SDL_WINDOWEVENT:
            // Sent to the background: minimised or hidden. A window that only loses the focus
            // (another window clicked) is still on screen and the game goes on.
            if (event.window.event == SDL_WINDOWEVENT_MINIMIZED ||
                event.window.event == SDL_WINDOWEVENT_HIDDEN) {
              runtime.SetPaused(true);
            } else if (event.window.event == SDL_WINDOWEVENT_RESTORED ||
                       event.window.event == SDL_WINDOWEVENT_SHOWN) {
              runtime.SetPaused(false);
            }
            mustDraw = true;  // resized, exposed
            break;
          default:
            break;
        }
        have = SDL_PollEvent(&event) != 0;
      }
      const Uint64 now = SDL_GetPerformanceCounter();
      mixer.Idle(static_cast<double>(now) / frequency);
      // A long stall (a dragged window) counts as one ordinary frame, not a jump in game time.
      const double delta = std::min(kLongestStep, static_cast<double>(now - last) / frequency);
      last = now;
      runtime.Frame(delta);
      DrawList list = runtime.BuildDrawList();
      stillSeconds += delta;
      if (mustDraw || list != shown) {
        stillSeconds = 0;
        canvas.Draw(list);
        SDL_RenderPresent(renderer);
        shown = std::move(list);
        mustDraw = false;
        if (!presentedOnce && options.onFirstFrame) {
          SDL_RendererInfo info;
          const bool named = SDL_GetRendererInfo(renderer, &info) == 0 && info.name != nullptr;
          options.onFirstFrame(named ? info.name : "?");
        }
        presentedOnce = true;
      }
    }
    runtime.SetAudioOut(nullptr);
  }
  SDL_StopTextInput();
  SDL_EnableScreenSaver();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return exitCode;
}

}  // namespace truco::runtime::sdl
