// What a frame shows: the visible pictures and texts in draw order, in logical screen pixels.
// The runtime builds it from the scene; a backend draws it. Two equal lists draw the same
// picture, which is how the window loop skips redrawing a frame where nothing changed.
#pragma once

#include <string>
#include <vector>

#include "runtime/Components.h"
#include "runtime/Math.h"

namespace truco::runtime {

struct DrawItem {
  enum class Kind { Rect, Sprite, Text };
  Kind kind = Kind::Rect;
  Vec2 center;
  Vec2 size;
  float rotation = 0;  // degrees, counter-clockwise
  Color color;
  std::string sprite;
  bool preserveAspect = false;
  std::string text;
  float fontSize = 0;
  bool bold = false;
  bool richText = false;
  HorizontalAlign horizontal = HorizontalAlign::Center;
  VerticalAlign vertical = VerticalAlign::Middle;
  friend bool operator==(const DrawItem&, const DrawItem&) = default;
};

using DrawList = std::vector<DrawItem>;

// Where sounds go: the mixer of the window backend, or nowhere (headless records them).
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  virtual void PlayOneShot(const std::string& clip, float volume) = 0;
};

}  // namespace truco::runtime
