/*
 * Reads the interface components' settings from scene JSON and runs what they do when clicked,
 * typed into or laid out. Load fills the plain fields, hands object names to the context to be
 * resolved, and passes malformed bindings to its Fail. Start brings the linked pictures and texts
 * in line with the loaded state, and Update in buttons, input fields and layout scalers keeps them
 * so. A click or a changed value updates the control's own state first, then goes through
 * CallBindings, which finds its target by name at each call, and last to callbacks set by code.
 */
#include "runtime/Components.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "runtime/Runtime.h"
#include "runtime/SceneFormat.h"

namespace truco::runtime {

namespace {
// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx): "año" has four bytes but
// counts as 3, because the second byte of ñ is not counted.
size_t CodePointCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}

// Removes the last whole character: bytes are dropped from the end until one that is not a
// continuation byte has gone, so ñ loses both its bytes in one call. Empty text stays empty.
void PopCodePoint(std::string& text) {
  while (!text.empty()) {
    const unsigned char byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) break;
  }
}

// Screen-space centre and size of an object, rotation ignored (controls are not turned).
void ScreenRect(const GameObject& object, Vec2& center, Vec2& size) {
  Vec2 corners[4];
  object.WorldCorners(corners);
  center = (corners[0] + corners[2]) * 0.5f;
  // Corners 0 and 2 are opposite ones; the absolute values keep the size positive for a mirrored
  // object too.
  size = {std::fabs(corners[2].x - corners[0].x), std::fabs(corners[2].y - corners[0].y)};
}
}  // namespace

// Bindings --------------------------------------------------------------------------------

void LoadBindings(const nlohmann::json& fields, const char* key, std::vector<MethodBinding>& out) {
  // Bindings are appended to out, and a missing key leaves it untouched. Entries before a
  // malformed one have already been added when the LoadError is thrown.
  auto found = fields.find(key);
  if (found == fields.end()) return;
  auto add = [&](const nlohmann::json& entry) {
    if (entry.is_string()) {
      out.push_back({"", entry.get<std::string>()});
    } else if (entry.is_object() && entry.contains("method") && entry["method"].is_string()) {
      out.push_back({entry.value("object", std::string()), entry["method"].get<std::string>()});
    } else {
      throw LoadError(std::string("el campo \"") + key +
                      "\" debe ser un método, {\"object\", \"method\"} o una lista de ellos");
    }
  };
  if (found->is_array()) {
    for (const auto& entry : *found) add(entry);
  } else {
    add(*found);
  }
}

void CallBindings(Runtime& runtime, const std::vector<MethodBinding>& bindings) {
  // Bindings run in list order. One without a target is logged and skipped, so those after it
  // still run.
  for (const MethodBinding& binding : bindings) {
    Behaviour* target = nullptr;
    if (binding.object.empty()) {
      target = dynamic_cast<Behaviour*>(runtime.controller());
    } else if (GameObject* object = runtime.Find(binding.object)) {
      for (const auto& component : object->components()) {
        auto* behaviour = dynamic_cast<Behaviour*>(component.get());
        // The first behaviour on the object that knows the method takes the call; later ones with
        // the same method are not called.
        if (behaviour != nullptr && behaviour->HasMethod(binding.method)) {
          target = behaviour;
          break;
        }
      }
    }
    if (target == nullptr) {
      log::Line("Runtime: no hay a quién llamar ", binding.method, " en \"", binding.object, "\"");
      continue;
    }
    target->CallMethod(binding.method);
  }
}

// Graphic, Picture, Text ------------------------------------------------------------------

void Graphic::Load(const nlohmann::json& fields, LoadContext& context) {
  format::Read(fields, "color", color, context);
  // Read after "color" so that a separate "alpha" wins over the colour's own: an opaque colour
  // with "alpha": 0.5 ends with a = 0.5.
  if (fields.contains("alpha")) {
    float alphaValue = color.a;
    format::Read(fields, "alpha", alphaValue, context);
    color.a = alphaValue;
  }
  format::Read(fields, "raycastTarget", raycastTarget, context);
}

void Picture::Load(const nlohmann::json& fields, LoadContext& context) {
  Graphic::Load(fields, context);
  format::Read(fields, "sprite", sprite, context);
  format::Read(fields, "preserveAspect", preserveAspect, context);
}

void Text::Load(const nlohmann::json& fields, LoadContext& context) {
  Graphic::Load(fields, context);
  format::Read(fields, "text", text, context);
  format::Read(fields, "fontSize", fontSize, context);
  format::Read(fields, "bold", bold, context);
  format::Read(fields, "richText", richText, context);
  std::string horizontalName, verticalName;
  format::Read(fields, "horizontal", horizontalName, context);
  format::Read(fields, "vertical", verticalName, context);
  // A missing or empty alignment means centred, and likewise for the vertical one below; any other
  // unknown word is reported as an error.
  if (horizontalName == "left") {
    horizontal = HorizontalAlign::Left;
  } else if (horizontalName == "right") {
    horizontal = HorizontalAlign::Right;
  } else if (horizontalName == "center" || horizontalName.empty()) {
    horizontal = HorizontalAlign::Center;
  } else {
    context.Fail("\"horizontal\" debe ser left, center o right");
  }
  if (verticalName == "top") {
    vertical = VerticalAlign::Top;
  } else if (verticalName == "bottom") {
    vertical = VerticalAlign::Bottom;
  } else if (verticalName == "middle" || verticalName.empty()) {
    vertical = VerticalAlign::Middle;
  } else {
    context.Fail("\"vertical\" debe ser top, middle o bottom");
  }
}

// Selectable ------------------------------------------------------------------------------

void Selectable::Load(const nlohmann::json& fields, LoadContext& context) {
  format::Read(fields, "interactable", interactable, context);
  auto found = fields.find("navigation");
  if (found == fields.end()) return;
  if (found->is_string() && *found == "none") {
    navigation = Navigation::None;
  } else if (found->is_string() && *found == "automatic") {
    navigation = Navigation::Automatic;
  } else if (found->is_object()) {
    navigation = Navigation::Explicit;
    // The slots follow the order of NavigationDirection, since FindSelectable uses the direction's
    // number as the index. Reordering either one would send the focus the wrong way.
    format::Read(*found, "down", explicitNeighbour[0], context);
    format::Read(*found, "up", explicitNeighbour[1], context);
    format::Read(*found, "right", explicitNeighbour[2], context);
    format::Read(*found, "left", explicitNeighbour[3], context);
  } else {
    context.Fail("\"navigation\" debe ser \"none\", \"automatic\" o {down, up, right, left}");
  }
}

bool Selectable::IsInteractable() const {
  return interactable && IsActiveAndEnabled();
}

Selectable* Selectable::FindSelectable(NavigationDirection direction) const {
  const int index = static_cast<int>(direction);
  if (navigation == Navigation::None) return nullptr;
  // An explicit neighbour is final: if it is missing or not interactable the result is null, with
  // no search for another control by position.
  if (navigation == Navigation::Explicit) {
    GameObject* object = runtime().Find(explicitNeighbour[index]);
    if (object == nullptr) return nullptr;
    auto* selectable = object->GetComponent<Selectable>();
    return selectable != nullptr && selectable->IsInteractable() ? selectable : nullptr;
  }
  // In the order of NavigationDirection, with y growing upwards, so Down is -1.
  static constexpr Vec2 kDirections[4] = {{0, -1}, {0, 1}, {1, 0}, {-1, 0}};
  const Vec2 axis = kDirections[index];
  Vec2 center, size;
  ScreenRect(gameObject(), center, size);
  Selectable* best = nullptr;
  float bestScore = 0;
  runtime().VisitAll(false, [&](const GameObject& object) {
    for (const auto& component : object.components()) {
      auto* other = dynamic_cast<Selectable*>(component.get());
      if (other == nullptr || other == this || !other->IsInteractable()) continue;
      Vec2 otherCenter, otherSize;
      ScreenRect(object, otherCenter, otherSize);
      const Vec2 offset = otherCenter - center;
      const float along = offset.x * axis.x + offset.y * axis.y;
      // Drops controls beside or behind this one. It also rules out a zero offset, which would
      // make the score below divide by zero.
      if (along <= 0) continue;
      // Favours what is close and straight ahead.
      const float score = along / (offset.x * offset.x + offset.y * offset.y);
      if (score > bestScore) {
        bestScore = score;
        best = other;
      }
    }
    return true;
  });
  return best;
}

// Button ----------------------------------------------------------------------------------

void Button::Load(const nlohmann::json& fields, LoadContext& context) {
  Selectable::Load(fields, context);
  format::Read(fields, "normalSprite", normalSprite, context);
  format::Read(fields, "pressedSprite", pressedSprite, context);
  format::Read(fields, "disabledSprite", disabledSprite, context);
  // LoadBindings throws without knowing the context, so its error is passed on through Fail like
  // those of the other fields. The other controls do the same.
  try {
    LoadBindings(fields, "onClick", onClick);
  } catch (const LoadError& error) {
    context.Fail(error.what());
  }
}

// Scene bindings run before the listeners added by code. Interactability is checked once, at the
// start, so a binding that disables the button does not stop the listeners of the same click.
void Button::OnClick() {
  if (!IsInteractable()) return;
  CallBindings(runtime(), onClick);
  // A copy, because a listener may add another and so reallocate the vector during the loop; one
  // added that way is first called on the next click.
  std::vector<std::function<void()>> calls = listeners;
  for (auto& call : calls) call();
}

void Button::Start() {
  // Remembers the picture's own sprite before Update can replace it; without this there would be
  // nothing to go back to after a press.
  if (normalSprite.empty()) {
    if (auto* picture = gameObject().GetComponent<Picture>()) normalSprite = picture->sprite;
  }
  Update();
}

void Button::Update() {
  auto* picture = gameObject().GetComponent<Picture>();
  if (picture == nullptr) return;
  const std::string* wanted = &normalSprite;
  // Disabled goes before pressed. A state without a sprite of its own falls through to the next
  // choice, and in the end to the normal sprite.
  if (!interactable && !disabledSprite.empty()) {
    wanted = &disabledSprite;
  } else if (pressed() && !pressedSprite.empty()) {
    wanted = &pressedSprite;
  }
  if (!wanted->empty() && picture->sprite != *wanted) picture->sprite = *wanted;
  // Under a hovering mouse a usable button darkens a little; its alpha stays the screen's.
  EventSystem* events = runtime().eventSystem();
  const bool hovered =
      events != nullptr && events->hoveredGameObject() == &gameObject() && IsInteractable();
  // The colour changes only when the hover state does. Shading on each frame would compound: 0.5
  // becomes 0.44 once and must stay there. Leaving restores the red, green and blue saved on
  // entry, so a colour set meanwhile is replaced, while alpha is taken as it is now and a running
  // fade is kept.
  if (hovered != hoverTinted_) {
    if (hovered) {
      hoverBase_ = picture->color;
      picture->color = {hoverBase_.r * kHoverShade, hoverBase_.g * kHoverShade,
                        hoverBase_.b * kHoverShade, picture->color.a};
    } else {
      picture->color = {hoverBase_.r, hoverBase_.g, hoverBase_.b, picture->color.a};
    }
    hoverTinted_ = hovered;
  }
}

// Toggle ----------------------------------------------------------------------------------

void Toggle::Load(const nlohmann::json& fields, LoadContext& context) {
  Selectable::Load(fields, context);
  format::Read(fields, "isOn", isOn, context);
  std::string checkmarkName;
  format::Read(fields, "checkmark", checkmarkName, context);
  // The callback keeps a pointer to this component, which must therefore stay at its address until
  // the context has resolved the name.
  context.Reference(checkmarkName, [this](GameObject& object) { checkmark = &object; });
  try {
    LoadBindings(fields, "onValueChanged", onValueChanged);
  } catch (const LoadError& error) {
    context.Fail(error.what());
  }
}

void Toggle::RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) {
  // The map leads from the objects referred to so far to their replacements. A reference that is
  // not in it keeps its object.
  if (auto found = map.find(checkmark.Get()); found != map.end()) checkmark = found->second;
}

// Shows the loaded state without reporting a change: neither the bindings nor valueChanged run
// here.
void Toggle::Start() {
  if (GameObject* mark = checkmark.Get()) mark->SetActive(isOn);
}

void Toggle::SetIsOn(bool on) {
  // Only a real change is reported. As isOn is set before the calls, a callback sees the new
  // value, and one that sets the same value again ends here instead of recursing.
  if (on == isOn) return;
  isOn = on;
  if (GameObject* mark = checkmark.Get()) mark->SetActive(isOn);
  CallBindings(runtime(), onValueChanged);
  if (valueChanged) valueChanged(isOn);
}

// Dropdown --------------------------------------------------------------------------------

void Dropdown::Load(const nlohmann::json& fields, LoadContext& context) {
  Selectable::Load(fields, context);
  format::Read(fields, "options", options, context);
  format::Read(fields, "value", value, context);
  format::Read(fields, "rowHeight", rowHeight, context);
  std::string captionName;
  format::Read(fields, "caption", captionName, context);
  context.Reference(captionName, [this](GameObject& object) { caption = &object; });
  try {
    LoadBindings(fields, "onValueChanged", onValueChanged);
  } catch (const LoadError& error) {
    context.Fail(error.what());
  }
}

void Dropdown::RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) {
  if (auto found = map.find(caption.Get()); found != map.end()) caption = found->second;
}

void Dropdown::Start() {
  if (GameObject* object = caption.Get()) {
    if (auto* text = object->GetComponent<Text>()) {
      // The loaded value is not clamped, so the range is checked here; a value outside the
      // options, or an empty list, gives a blank caption.
      text->text = value >= 0 && value < static_cast<int>(options.size()) ? options[value] : "";
    }
  }
}

void Dropdown::SetValue(int index) {
  // With no options the clamp below would give 0, an index that names nothing.
  if (options.empty()) return;
  // With three options, 7 becomes 2 and -1 becomes 0. The comparison comes after the clamp, so
  // asking for 7 while 2 is chosen reports no change.
  index = std::max(0, std::min(index, static_cast<int>(options.size()) - 1));
  if (index == value) return;
  value = index;
  // Start only rewrites the caption, so it serves as a refresh; done before the callbacks, which
  // then find the caption up to date.
  Start();
  CallBindings(runtime(), onValueChanged);
  if (valueChanged) valueChanged(value);
}

// Rows stack downwards from the control's lower edge. For a control centred at y = 500 and 100
// high, with rows of 90, row 0 is centred at 500 - 50 - 45 = 405 and row 1 at 315.
void Dropdown::RowRect(int index, Vec2& center, Vec2& rowSize) const {
  Vec2 controlCenter, controlSize;
  ScreenRect(gameObject(), controlCenter, controlSize);
  rowSize = {controlSize.x, rowHeight};
  center = {controlCenter.x, controlCenter.y - controlSize.y * 0.5f -
                                 rowHeight * (static_cast<float>(index) + 0.5f)};
}

// Edges count as inside, and a point on the border between two rows belongs to the upper one. It
// does not look at expanded; the caller has to.
int Dropdown::RowAt(Vec2 point) const {
  for (int index = 0; index < static_cast<int>(options.size()); ++index) {
    Vec2 center, rowSize;
    RowRect(index, center, rowSize);
    if (std::fabs(point.x - center.x) <= rowSize.x * 0.5f &&
        std::fabs(point.y - center.y) <= rowSize.y * 0.5f) {
      return index;
    }
  }
  return -1;
}

// InputField ------------------------------------------------------------------------------

void InputField::Load(const nlohmann::json& fields, LoadContext& context) {
  Selectable::Load(fields, context);
  format::Read(fields, "text", text, context);
  format::Read(fields, "readOnly", readOnly, context);
  format::Read(fields, "digitsOnly", digitsOnly, context);
  format::Read(fields, "password", password, context);
  format::Read(fields, "characterLimit", characterLimit, context);
  std::string textName, placeholderName;
  format::Read(fields, "textComponent", textName, context);
  format::Read(fields, "placeholder", placeholderName, context);
  context.Reference(textName, [this](GameObject& object) { textComponent = &object; });
  context.Reference(placeholderName, [this](GameObject& object) { placeholder = &object; });
  try {
    LoadBindings(fields, "onValueChanged", onValueChanged);
    LoadBindings(fields, "onEndEdit", onEndEdit);
  } catch (const LoadError& error) {
    context.Fail(error.what());
  }
}

void InputField::RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) {
  if (auto found = map.find(textComponent.Get()); found != map.end()) {
    textComponent = found->second;
  }
  if (auto found = map.find(placeholder.Get()); found != map.end()) placeholder = found->second;
}

// Takes the text as given: digitsOnly and characterLimit restrict typing in Update, not text set
// by code.
void InputField::SetText(std::string value) {
  if (value == text) return;
  text = std::move(value);
  CallBindings(runtime(), onValueChanged);
}

void InputField::OnDeselect() {
  // Makes onEndEdit run once per edit: after Return has ended it, a later deselection finds the
  // focus already gone. Clearing the flag before the calls also stops a binding from ending the
  // same edit twice.
  if (!focused_) return;
  focused_ = false;
  CallBindings(runtime(), onEndEdit);
}

void InputField::Update() {
  // A field that becomes disabled or read-only while focused loses the focus without calling
  // onEndEdit.
  if (focused_ && (!IsInteractable() || readOnly)) focused_ = false;
  if (focused_) {
    const Input& input = runtime().input();
    // The frame's keys are gathered in a copy and set together, so several characters typed in one
    // frame give one onValueChanged.
    std::string edited = text;
    const std::string& typed = input.typedText();
    for (size_t at = 0; at < typed.size();) {
      // Starting one past the current byte keeps the loop moving even on a stray continuation
      // byte. For ñ (0xC3 0xB1) end goes on to 2 and both bytes are taken together.
      size_t end = at + 1;  // one code point: a lead byte and its continuation bytes
      while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80) ++end;
      const std::string codePoint = typed.substr(at, end - at);
      at = end;
      // Accepts the ASCII digits 0 to 9 only; a character of several bytes already fails the size
      // test.
      if (digitsOnly && (codePoint.size() != 1 || codePoint[0] < '0' || codePoint[0] > '9')) {
        continue;
      }
      // Characters over the limit are dropped one by one, but text that is already longer is not
      // cut.
      if (characterLimit > 0 && CodePointCount(edited) >= static_cast<size_t>(characterLimit)) {
        continue;
      }
      edited += codePoint;
    }
    // Applied after the typed characters, so with both in one frame it removes the last one
    // accepted.
    if (input.GetKeyDown(Key::Backspace)) PopCodePoint(edited);
    SetText(std::move(edited));
    // Comes after SetText so that onEndEdit finds the final text. If a binding of the change has
    // already taken the focus away, OnDeselect does nothing.
    if (input.GetKeyDown(Key::Return)) OnDeselect();
  }
  if (GameObject* object = textComponent.Get()) {
    if (auto* shown = object->GetComponent<Text>()) {
      // Typed tags such as <b> must appear as written instead of styling the text.
      shown->richText = false;
      shown->text = password ? std::string(CodePointCount(text), '*') : text;
      // The caret at the end of the text while it takes the keys.
      if (focused_) shown->text += kCaret;
    }
  }
  if (GameObject* object = placeholder.Get()) object->SetActive(text.empty() && !focused_);
  // The focused field's background takes a warm highlight; its alpha stays the screen's.
  if (auto* background = gameObject().GetComponent<Picture>(); background != nullptr) {
    // Changes the colour only when the focus does, as the button's hover shade does. It stands
    // outside the focused branch so that the frame after losing the focus can restore the saved
    // colour.
    if (focused_ != focusTinted_) {
      if (focused_) {
        focusBase_ = background->color;
        background->color = {focusBase_.r * kFocusTint.r, focusBase_.g * kFocusTint.g,
                             focusBase_.b * kFocusTint.b, background->color.a};
      } else {
        background->color = {focusBase_.r, focusBase_.g, focusBase_.b, background->color.a};
      }
      focusTinted_ = focused_;
    }
  }
}

// LayoutScaler, SoundSource ---------------------------------------------------------------

void LayoutScaler::Load(const nlohmann::json& fields, LoadContext& context) {
  format::Read(fields, "referenceResolution", referenceResolution, context);
  format::Read(fields, "matchWidthOrHeight", matchWidthOrHeight, context);
}

float LayoutScaler::ScaleFactor() const {
  const Vec2 screen = runtime().screenSize();
  // Without a usable reference size the canvas is left unscaled, which also avoids a division by
  // zero.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
  const float byWidth = std::log2(screen.x / referenceResolution.x);
  const float byHeight = std::log2(screen.y / referenceResolution.y);
  // Blends the two ratios as logarithms, so that twice the width and half the height cancel out to
  // 1 at an even blend. With a 1080x1920 reference and a 2160x1920 screen the logarithms are 1 and
  // 0: match 0 gives 2, match 1 gives 1, and 0.5 gives about 1.41.
  return std::exp2(byWidth + (byHeight - byWidth) * matchWidthOrHeight);
}

// Pins the canvas to the screen's origin and covers the screen exactly: scale times size is the
// screen size. A 2160x3840 screen with the default reference gives factor 2 and size 1080x1920, so
// children are laid out in reference units. It runs in Awake and on each Update, so it follows a
// resized screen and overwrites changes made to these fields elsewhere; only the z position is
// kept.
void LayoutScaler::Apply() {
  GameObject& canvas = gameObject();
  const float factor = ScaleFactor();
  const Vec2 screen = runtime().screenSize();
  canvas.anchorMin = canvas.anchorMax = canvas.pivot = {0, 0};
  canvas.localPosition = {0, 0, canvas.localPosition.z};
  canvas.localScale = {factor, factor, 1};
  canvas.size = {screen.x / factor, screen.y / factor};
}

void SoundSource::Load(const nlohmann::json& fields, LoadContext& context) {
  format::Read(fields, "clip", clip, context);
  format::Read(fields, "volume", volume, context);
}

void SoundSource::PlayOneShot(const std::string& clipName, float volumeScale) const {
  if (clipName.empty()) return;
  // The source's volume multiplies the call's scale: 0.5 and 0.5 play at 0.25.
  runtime().PlayOneShot(clipName, volume * volumeScale);
}

}  // namespace truco::runtime
