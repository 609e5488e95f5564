// The built-in components that scene files can name:
//   Picture       a sprite (or a plain rectangle) tinted by a colour with alpha
//   Text          rich text (<color=#rrggbb>, <b>) with a font size, alignment and colour
//   Button        a clickable control with normal/pressed/disabled pictures
//   Toggle        an on/off control showing a check mark picture
//   Dropdown      a list of options shown under the control when it is clicked
//   InputField    editable text (read-only, interactable, digits-only, password)
//   LayoutScaler  fits its object (a screen-wide canvas) to the screen by width or height
//   SoundSource   plays one-shot sounds that overlap
//   CardHitArea   makes its object's rectangle a target of the card-layer hit tester
// Clicks and value changes call controller methods by name (see MethodBinding).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Object.h"

namespace truco::runtime {

// A call written in a scene file: a method by name on a behaviour of an object ("object"
// empty: the scene's controller).
struct MethodBinding {
  std::string object;
  std::string method;
};
void LoadBindings(const nlohmann::json& fields, const char* key, std::vector<MethodBinding>& out);
void CallBindings(Runtime& runtime, const std::vector<MethodBinding>& bindings);

// Something drawn with a colour: pictures and texts. Alpha tweens and fades act on this.
class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;  // takes the pointer in the interface layer
  void SetAlpha(float alpha) { color.a = alpha; }
  float alpha() const { return color.a; }
  void Load(const nlohmann::json& fields, LoadContext& context) override;
};

class Picture : public ComponentOf<Picture, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "Picture";
  std::string_view TypeName() const override { return kTypeName; }
  std::string sprite;  // empty: a plain rectangle in `color`
  bool preserveAspect = false;
  void Load(const nlohmann::json& fields, LoadContext& context) override;
};

enum class HorizontalAlign { Left, Center, Right };
enum class VerticalAlign { Top, Middle, Bottom };

class Text : public ComponentOf<Text, Graphic> {
 public:
  static constexpr std::string_view kTypeName = "Text";
  std::string_view TypeName() const override { return kTypeName; }
  Text() { raycastTarget = false; }
  std::string text;
  float fontSize = 40;
  bool bold = false;
  bool richText = true;
  HorizontalAlign horizontal = HorizontalAlign::Center;
  VerticalAlign vertical = VerticalAlign::Middle;
  void Load(const nlohmann::json& fields, LoadContext& context) override;
};

enum class NavigationDirection { Down, Up, Right, Left };

// A control that can be selected and navigated. Neighbours are explicit when the scene names
// them; otherwise the nearest interactable control whose centre lies in that direction.
class Selectable : public Behaviour {
 public:
  enum class Navigation { Automatic, Explicit, None };
  bool interactable = true;
  Navigation navigation = Navigation::Automatic;
  std::string explicitNeighbour[4];  // by direction (Down, Up, Right, Left); object names
  void Load(const nlohmann::json& fields, LoadContext& context) override;
  Selectable* FindSelectable(NavigationDirection direction) const;
  bool IsInteractable() const;

  // Pointer events from the event system.
  virtual void OnPointerDown() {}
  virtual void OnPointerUp(bool /*over*/) {}
  virtual void OnClick() {}
  virtual void OnSelect() {}
  virtual void OnDeselect() {}
  bool pressed() const { return pressed_; }

 private:
  friend class EventSystem;
  bool pressed_ = false;
};

class Button : public ComponentOf<Button, Selectable> {
 public:
  static constexpr std::string_view kTypeName = "Button";
  std::string_view TypeName() const override { return kTypeName; }
  // The picture shown in each state; an empty one keeps the picture's own sprite.
  std::string normalSprite, pressedSprite, disabledSprite;
  std::vector<MethodBinding> onClick;
  std::vector<std::function<void()>> listeners;  // added by code

  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void AddListener(std::function<void()> listener) { listeners.push_back(std::move(listener)); }
  void OnClick() override;
  // Keeps the picture in step with the pressed/disabled state, and shades it under a hovering
  // mouse.
  void Update() override;
  void Start() override;
  static constexpr float kHoverShade = 0.88f;
  bool hovered() const { return hoverTinted_; }

 private:
  bool hoverTinted_ = false;
  Color hoverBase_;
};

class Toggle : public ComponentOf<Toggle, Selectable> {
 public:
  static constexpr std::string_view kTypeName = "Toggle";
  std::string_view TypeName() const override { return kTypeName; }
  bool isOn = false;
  ObjectRef checkmark;  // shown while on
  std::vector<MethodBinding> onValueChanged;
  std::function<void(bool)> valueChanged;

  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) override;
  void SetIsOn(bool on);
  void OnClick() override { SetIsOn(!isOn); }
  void Start() override;
};

class Dropdown : public ComponentOf<Dropdown, Selectable> {
 public:
  static constexpr std::string_view kTypeName = "Dropdown";
  std::string_view TypeName() const override { return kTypeName; }
  std::vector<std::string> options;
  int value = 0;
  ObjectRef caption;  // a Text showing the chosen option
  float rowHeight = 90;
  std::vector<MethodBinding> onValueChanged;
  std::function<void(int)> valueChanged;

  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) override;
  void SetValue(int index);
  void OnClick() override { expanded = !expanded; }
  void Start() override;
  // While expanded, the option rows lie under the control and take the next press.
  bool expanded = false;
  // The option row under a screen point, or -1.
  int RowAt(Vec2 point) const;
  void RowRect(int index, Vec2& center, Vec2& rowSize) const;
};

class InputField : public ComponentOf<InputField, Selectable> {
 public:
  static constexpr std::string_view kTypeName = "InputField";
  std::string_view TypeName() const override { return kTypeName; }
  std::string text;
  bool readOnly = false;
  bool digitsOnly = false;
  bool password = false;
  int characterLimit = 0;   // 0: no limit (counted in characters, not bytes)
  ObjectRef textComponent;  // the Text that shows the content
  ObjectRef placeholder;    // shown while empty
  std::vector<MethodBinding> onValueChanged, onEndEdit;

  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void RemapReferences(const std::unordered_map<const GameObject*, GameObject*>& map) override;
  void SetText(std::string value);
  bool focused() const { return focused_; }
  void OnSelect() override { focused_ = IsInteractable() && !readOnly; }
  void OnDeselect() override;
  // Typing while focused, and the shown text: with a caret at its end and the background
  // highlighted while focused (the placeholder gives way to the caret).
  void Update() override;
  static constexpr const char* kCaret = "|";
  static constexpr Color kFocusTint{1.0f, 0.93f, 0.72f, 1.0f};

 private:
  bool focused_ = false;
  bool focusTinted_ = false;
  Color focusBase_;
};

class LayoutScaler : public ComponentOf<LayoutScaler> {
 public:
  static constexpr std::string_view kTypeName = "LayoutScaler";
  std::string_view TypeName() const override { return kTypeName; }
  Vec2 referenceResolution{1080, 1920};
  // 0: fit to the width, 1: fit to the height; values between blend the two.
  float matchWidthOrHeight = 0;
  void Load(const nlohmann::json& fields, LoadContext& context) override;
  void Awake() override { Apply(); }
  void Update() override { Apply(); }
  float ScaleFactor() const;
  void Apply();
};

class SoundSource : public ComponentOf<SoundSource> {
 public:
  static constexpr std::string_view kTypeName = "SoundSource";
  std::string_view TypeName() const override { return kTypeName; }
  std::string clip;
  float volume = 1;
  void Load(const nlohmann::json& fields, LoadContext& context) override;
  // Starts the clip on a free channel; earlier plays go on.
  void PlayOneShot(const std::string& clipName, float volumeScale = 1) const;
  void PlayOneShot() const { PlayOneShot(clip); }
};

class CardHitArea : public ComponentOf<CardHitArea> {
 public:
  static constexpr std::string_view kTypeName = "CardHitArea";
  std::string_view TypeName() const override { return kTypeName; }
};

}  // namespace truco::runtime
