// The designer content that the screens load by name: a face picture for every card of the play
// deck and the back, the avatars with their grey versions, the table pictures, the sounds and the
// points list. The pictures are checked for the size and transparency the layout relies on.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/support/DeckLoader.h"

namespace {

namespace fs = std::filesystem;

// Resolves names against the asset directory and checks what the files there hold, down to single
// pixels and WAV header fields. Pictures are decoded to one fixed pixel layout so that corners,
// middles and colours can be read by byte offset. Sounds and JSON lists are read whole into a
// string and then parsed. Sizes are confirmed before pixels or bytes at fixed positions are read.
fs::path Asset(const std::string& relative) {
  return fs::path(truco::AssetDirectory()) / relative;
}

// A file that cannot be opened gives an empty string, which the callers catch as discarded JSON or
// as a WAV below its minimum size. Binary mode keeps the WAV bytes unchanged.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct SurfaceDeleter {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// The picture decoded to 32-bit RGBA, or null when it cannot be read.
Surface LoadRgba(const fs::path& path) {
  Surface loaded(IMG_Load(path.string().c_str()));
  if (!loaded) return nullptr;
  // The conversion makes a new surface, and the loaded one is freed on return. RGBA32 means the
  // bytes lie in the order R, G, B, A on either endianness, which PixelAt relies on.
  return Surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
}

// Needs a surface from LoadRgba and coordinates inside it, as nothing is checked here. Rows are
// stepped by pitch, in bytes, because a row may be padded beyond width * 4.
SDL_Color PixelAt(const SDL_Surface& s, int x, int y) {
  const auto* row = static_cast<const std::uint8_t*>(s.pixels) + y * s.pitch;
  const std::uint8_t* p = row + x * 4;
  return SDL_Color{p[0], p[1], p[2], p[3]};
}

// Checks one picture's size, and that its corners are see-through (round or rounded pictures)
// while its middle is opaque.
void ExpectPicture(const fs::path& path, int width, int height, bool roundedCorners) {
  SCOPED_TRACE(path.string());
  Surface s = LoadRgba(path);
  // A failed ASSERT leaves only this helper; the calling test carries on with its next picture.
  ASSERT_TRUE(s) << IMG_GetError();
  EXPECT_EQ(s->w, width);
  EXPECT_EQ(s->h, height);
  // The size checks above do not stop the function, so this return keeps the pixel reads below
  // inside the picture.
  if (s->w != width || s->h != height) return;
  EXPECT_EQ(PixelAt(*s, width / 2, height / 2).a, 255);
  if (roundedCorners) {
    EXPECT_EQ(PixelAt(*s, 0, 0).a, 0);
    EXPECT_EQ(PixelAt(*s, width - 1, 0).a, 0);
    EXPECT_EQ(PixelAt(*s, 0, height - 1).a, 0);
    EXPECT_EQ(PixelAt(*s, width - 1, height - 1).a, 0);
  }
}

TEST(AssetsTest, EveryCardOfTheDeckHasItsFaceAndTheBackExists) {
  std::string error;
  auto deck = truco::LoadDeck("TrucoDeck", &error);
  ASSERT_TRUE(deck) << error;
  ASSERT_EQ(deck->deck.size(), 40u);
  for (const Card& card : deck->deck) {
    EXPECT_EQ(card.image, card.name);
    ExpectPicture(Asset("cards/" + card.image + ".png"), 240, 360, true);
  }
  ExpectPicture(Asset("cards/back.png"), 240, 360, true);
}

TEST(AssetsTest, AvatarsComeInColourAndGreyPairs) {
  // With exceptions off, malformed text yields a discarded value, tested on the next line, instead
  // of a throw.
  const auto list = nlohmann::json::parse(ReadAll(Asset("avatars/avatars.json")), nullptr, false);
  ASSERT_FALSE(list.is_discarded());
  const auto& colour = list.at("avatar");
  const auto& grey = list.at("avatarBlancoYNegro");
  // At least one avatar to choose from besides the bot's.
  ASSERT_GE(colour.size(), 2u);
  // The two lists are paired by index, so equal lengths are needed before the loop reads both.
  ASSERT_EQ(colour.size(), grey.size());
  for (std::size_t i = 0; i < colour.size(); ++i) {
    const auto colourPath = Asset("avatars/" + colour[i].get<std::string>() + ".png");
    const auto greyPath = Asset("avatars/" + grey[i].get<std::string>() + ".png");
    ExpectPicture(colourPath, 256, 256, true);
    ExpectPicture(greyPath, 256, 256, true);
    // The grey version really is grey, and the colour one is not.
    Surface c = LoadRgba(colourPath);
    Surface g = LoadRgba(greyPath);
    // Null is checked again because a failure inside ExpectPicture does not end this test.
    ASSERT_TRUE(c && g);
    bool colourful = false;
    // Samples a grid from 16 to 232 in steps of 8 both ways, 28 by 28 points, all inside the
    // 256-pixel square.
    for (int y = 16; y < 240; y += 8) {
      for (int x = 16; x < 240; x += 8) {
        const SDL_Color gp = PixelAt(*g, x, y);
        const SDL_Color cp = PixelAt(*c, x, y);
        if (gp.a == 255) {
          // Grey means nearly equal channels: (100, 101, 100) sums to 2 and passes, (100, 102,
          // 100) sums to 4 and fails.
          ASSERT_LE(std::abs(gp.r - gp.g) + std::abs(gp.g - gp.b), 3) << "en " << x << "," << y;
        }
        // One sample is enough: (200, 180, 160) gives 20 + 20 = 40, above 30.
        colourful = colourful || std::abs(cp.r - cp.g) + std::abs(cp.g - cp.b) > 30;
      }
    }
    EXPECT_TRUE(colourful) << colourPath;
  }
}

TEST(AssetsTest, TablePicturesHaveTheirLayoutSizes) {
  struct Picture {
    const char* name;
    int width, height;
    bool rounded;
  };
  const Picture pictures[] = {
      {"felt", 1080, 1920, false},         {"cover", 1080, 1920, false},
      {"end_grey", 1080, 1920, false},     {"end_won", 900, 420, false},
      {"end_lost", 900, 420, false},       {"deck_pile", 256, 384, true},
      {"bubble_left", 320, 200, true},     {"bubble_right", 320, 200, true},
      {"button_normal", 360, 160, true},   {"button_pressed", 360, 160, true},
      {"button_disabled", 360, 160, true}, {"panel", 400, 300, true},
      {"time_bar_back", 520, 32, true},    {"time_bar_fill", 508, 20, true},
      {"matchstick", 32, 180, true},       {"board_square", 240, 240, true},
  };
  for (const Picture& p : pictures) {
    SCOPED_TRACE(p.name);
    Surface s = LoadRgba(Asset(std::string("table/") + p.name + ".png"));
    ASSERT_TRUE(s) << IMG_GetError();
    EXPECT_EQ(s->w, p.width);
    EXPECT_EQ(s->h, p.height);
    // Only the top-left corner is tested here, and a false flag means the corner is not checked at
    // all.
    if (p.rounded) {
      EXPECT_EQ(PixelAt(*s, 0, 0).a, 0);
    }
  }
  // The board square's middle shows the table through it; a banner's middle band is opaque.
  Surface square = LoadRgba(Asset("table/board_square.png"));
  ASSERT_TRUE(square);
  EXPECT_LT(PixelAt(*square, 120, 120).a, 64);
  Surface won = LoadRgba(Asset("table/end_won.png"));
  ASSERT_TRUE(won);
  EXPECT_EQ(PixelAt(*won, 450, 230).a, 255);
}

// Reads four bytes, lowest first: 01 02 00 00 gives 513. Going through unsigned char stops bytes
// from 0x80 up from being sign-extended. The caller must make sure that at + 3 is within the
// string.
std::uint32_t Le32(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST(AssetsTest, EverySoundIsShortMono16BitPcm) {
  const char* names[] = {"i_call",      "enemy_call", "play_card", "quiero",       "no_quiero",
                         "open_menu",   "win_game",   "lose_game", "button_click", "score_plus",
                         "score_minus", "menu_exit",  "page_turn", "right_answer", "wrong_answer"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string wav = ReadAll(Asset(std::string("sounds/") + name + ".wav"));
    // 44 bytes are the 12-byte RIFF header, a 24-byte "fmt " chunk and the 8-byte header of
    // "data".
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(wav.compare(0, 4, "RIFF"), 0);
    ASSERT_EQ(wav.compare(8, 4, "WAVE"), 0);
    // The RIFF size leaves out its own first 8 bytes, the tag and the size field.
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    // Walk the chunks: "fmt " first describes the samples, "data" holds them.
    std::size_t at = 12;
    std::uint32_t rate = 0, dataBytes = 0;
    std::uint16_t format = 0, channels = 0, bits = 0;
    while (at + 8 <= wav.size()) {
      const std::string id = wav.substr(at, 4);
      const std::uint32_t size = Le32(wav, at + 4);
      // The chunk's body must end within the file, so the field reads below stay in range.
      ASSERT_LE(at + 8 + size, wav.size());
      if (id == "fmt ") {
        ASSERT_GE(size, 16u);
        format = Le16(wav, at + 8);
        channels = Le16(wav, at + 10);
        rate = Le32(wav, at + 12);
        bits = Le16(wav, at + 22);
      } else if (id == "data") {
        dataBytes = size;
      }
      // Chunks are padded to an even length that their size does not count: a size of 5 advances 8
      // + 5 + 1 = 14 bytes.
      at += 8 + size + (size & 1);
    }
    EXPECT_EQ(format, 1);  // PCM
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
    EXPECT_TRUE(rate == 22050 || rate == 44100) << rate;
    ASSERT_GT(dataBytes, 0u);
    ASSERT_GT(rate, 0u);
    // Mono 16-bit samples take two bytes each, so 66150 bytes at 22050 Hz last exactly 1.5 seconds
    // and fail. The rate was checked above to avoid dividing by zero.
    EXPECT_LT(dataBytes / 2.0 / rate, 1.5);
  }
}

TEST(AssetsTest, PointsListHoldsTheTwoMatchTargets) {
  const auto points = nlohmann::json::parse(ReadAll(Asset("points.json")), nullptr, false);
  ASSERT_FALSE(points.is_discarded());
  // Array equality covers order and length too, so 30 before 15 or a third entry fails.
  EXPECT_EQ(points.at("points"), nlohmann::json::array({15, 30}));
}

}  // namespace
