// Hit testing, pointer routing to controls, scripted gestures and the editable controls.
#include <gmock/gmock.h>

#include "RuntimeTestSupport.h"

namespace truco::runtime::testing {
namespace {

using ::testing::ElementsAre;

// Keeps the order of the list, so comparing the names also checks which object lies in front.
std::vector<std::string> Names(const std::vector<GameObject*>& objects) {
  std::vector<std::string> names;
  for (const GameObject* object : objects) names.push_back(object->name());
  return names;
}

struct InputTest : HeadlessFixture {};

// Scene positions start at the middle of a 1080 by 1920 screen, while pointer positions start at
// its lower left corner, both with y upwards. The button at -500 is therefore hit at 960 - 500 =
// 460.
TEST_F(InputTest, HitTestersReturnFrontToBackInDrawOrder) {
  Load("Mesa", R"({"objects": [
    {"name": "Mesa", "size": [1080, 1920], "components": [{"type": "Picture", "raycastTarget": false}]},
    {"name": "Mano", "children": [
      {"name": "Carta1", "position": [-50, 0], "size": [200, 300], "components": [{"type": "Picture"}, {"type": "CardHitArea"}]},
      {"name": "Carta2", "position": [0, 0], "size": [200, 300], "components": [{"type": "Picture"}, {"type": "CardHitArea"}]},
      {"name": "Carta3", "position": [50, 0], "size": [200, 300], "rotation": [0, 0, 90], "components": [{"type": "Picture"}, {"type": "CardHitArea"}]}]},
    {"name": "Canvas", "components": [{"type": "InterfaceRaycaster"}], "children": [
      {"name": "Boton", "position": [0, -500], "size": [300, 100], "components": [{"type": "Picture"}, {"type": "Button"}]},
      {"name": "Etiqueta", "position": [0, -500], "size": [300, 100], "components": [{"type": "Text", "text": "x"}]}]}]})");
  const Vec2 center{540, 960};
  EXPECT_THAT(Names(HitTestCards(runtime, center)), ElementsAre("Carta3", "Carta2", "Carta1"));
  // Carta3 is turned: 300 wide now, so it reaches 50 + 150 = 200 from the centre, not 150.
  EXPECT_THAT(Names(HitTestCards(runtime, {540 + 180, 960})), ElementsAre("Carta3"));
  // 50 to the right and 130 above the centre. Carta3, turned, reaches only 100 upwards and is
  // missed. Carta1 spans -150 to 50, so the point lies on its very edge, and the edge counts as
  // inside.
  EXPECT_THAT(Names(HitTestCards(runtime, {540 + 50, 960 + 130})), ElementsAre("Carta2", "Carta1"));
  runtime.Find("Carta2")->SetAsLastSibling();  // re-parented or re-ordered cards come to the front
  EXPECT_THAT(Names(HitTestCards(runtime, center)), ElementsAre("Carta2", "Carta3", "Carta1"));
  // The interface layer sees the button (texts do not take the pointer) and not the cards'
  // hit areas; the raycaster component looks only under its canvas.
  EXPECT_THAT(Names(HitTestInterface(runtime, {540, 460})), ElementsAre("Boton"));
  // The cards lie under this point but outside the canvas, and the button is 500 lower, so nothing
  // is found.
  EXPECT_THAT(Names(runtime.Find("Canvas")->GetComponent<InterfaceRaycaster>()->Raycast(center)),
              ElementsAre());
  // Hiding an object takes it out of the hit test without disturbing the order of the others.
  runtime.Find("Carta2")->SetActive(false);
  EXPECT_THAT(Names(HitTestCards(runtime, center)), ElementsAre("Carta3", "Carta1"));
}

// One control of each kind, spaced apart so that a press meets only one while the list is closed.
// The controls refer to their helper objects by name, as the toggle does to Tilde, so renaming a
// child means changing the reference too.
constexpr const char* kControls = R"({"objects": [
  {"name": "Boton", "position": [0, 600], "size": [300, 100], "components": [
    {"type": "Picture", "sprite": "normal"}, {"type": "Button", "pressedSprite": "apretado", "disabledSprite": "apagado"}]},
  {"name": "Casilla", "position": [0, 400], "size": [100, 100], "components": [
    {"type": "Picture"}, {"type": "Toggle", "checkmark": "Tilde"}],
   "children": [{"name": "Tilde", "components": [{"type": "Picture"}]}]},
  {"name": "Lista", "position": [0, 200], "size": [400, 100], "components": [
    {"type": "Picture"}, {"type": "Dropdown", "options": ["Buenos Aires", "Córdoba", "Salta"], "caption": "Elegida", "rowHeight": 80}],
   "children": [{"name": "Elegida", "components": [{"type": "Text"}]}]},
  {"name": "Numero", "position": [0, -300], "size": [400, 100], "components": [
    {"type": "Picture"}, {"type": "InputField", "digitsOnly": true, "characterLimit": 4, "textComponent": "NumeroTexto", "placeholder": "NumeroAyuda"}],
   "children": [{"name": "NumeroTexto", "components": [{"type": "Text"}]},
                {"name": "NumeroAyuda", "components": [{"type": "Text", "text": "0"}]}]},
  {"name": "Clave", "position": [0, -500], "size": [400, 100], "components": [
    {"type": "Picture"}, {"type": "InputField", "password": true, "textComponent": "ClaveTexto"}],
   "children": [{"name": "ClaveTexto", "components": [{"type": "Text"}]}]},
  {"name": "Fijo", "position": [0, -700], "size": [400, 100], "components": [
    {"type": "Picture"}, {"type": "InputField", "readOnly": true, "text": "fijo"}]}]})";

TEST_F(InputTest, ButtonShowsItsStatePicturesAndClicksOnlyWhenReleasedOverIt) {
  Load("Controles", kControls);
  // Runs the first frame, in which components get their Start, before any control is read or
  // pressed.
  headless.Step();
  auto& picture = *runtime.Find("Boton")->GetComponent<Picture>();
  auto& button = *runtime.Find("Boton")->GetComponent<Button>();
  int clicks = 0;
  button.AddListener([&] { ++clicks; });
  headless.PressAt("Boton");
  EXPECT_EQ(picture.sprite, "apretado");
  // The button covers heights 1510 to 1610 on the screen, so this point is far outside it. The
  // press began on the button but ends elsewhere, which must restore the picture without counting
  // a click.
  headless.DragTo({540, 100}, 3);  // slides off the button before letting go
  headless.Release();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(picture.sprite, "normal");
  EXPECT_TRUE(headless.Click("Boton"));
  EXPECT_EQ(clicks, 1);
  button.interactable = false;
  // Click reports whether the press was taken, and a button that is not interactable refuses it
  // and shows its disabled picture.
  EXPECT_FALSE(headless.Click("Boton"));
  EXPECT_EQ(picture.sprite, "apagado");
  EXPECT_TRUE(headless.DoubleTap("Casilla"));  // two clicks: back where it was
  EXPECT_FALSE(runtime.Find("Casilla")->GetComponent<Toggle>()->isOn);
}

TEST_F(InputTest, ToggleAndDropdownChangeTheirValues) {
  Load("Controles", kControls);
  headless.Step();
  auto& toggle = *runtime.Find("Casilla")->GetComponent<Toggle>();
  // The mark follows the value, so it starts hidden with the toggle off.
  EXPECT_FALSE(runtime.Find("Tilde")->activeSelf());
  std::vector<bool> seen;
  toggle.valueChanged = [&](bool on) { seen.push_back(on); };
  headless.PressAt("Casilla");
  headless.Release();
  EXPECT_TRUE(toggle.isOn);
  EXPECT_TRUE(runtime.Find("Tilde")->activeSelf());
  EXPECT_THAT(seen, ElementsAre(true));

  auto& list = *runtime.Find("Lista")->GetComponent<Dropdown>();
  EXPECT_EQ(runtime.Find("Elegida")->GetComponent<Text>()->text, "Buenos Aires");
  headless.Click("Lista");
  EXPECT_TRUE(list.expanded);
  // Rows hang under the control, 80 high: the second one is centred 50 + 80 + 40 below it.
  const Vec2 second{540, 960 + 200 - 50 - 80 - 40};
  headless.PressAt(second);
  headless.Release(second);
  EXPECT_FALSE(list.expanded);
  EXPECT_EQ(list.value, 1);
  EXPECT_EQ(runtime.Find("Elegida")->GetComponent<Text>()->text, "Córdoba");
  // An open list takes the press even over another control.
  headless.Click("Lista");
  // The button lies outside the rows, so the press only closes the list: the button is not clicked
  // and the chosen value stays.
  EXPECT_FALSE(headless.Click("Boton"));
  EXPECT_FALSE(list.expanded);
  EXPECT_EQ(list.value, 1);
}

TEST_F(InputTest, InputFieldsFilterLimitMaskAndRefuseEdits) {
  Load("Controles", kControls);
  headless.Step();
  auto& number = *runtime.Find("Numero")->GetComponent<InputField>();
  EXPECT_TRUE(runtime.Find("NumeroAyuda")->activeSelf());
  headless.Click("Numero");
  EXPECT_TRUE(number.focused());
  // Characters are filtered before the limit is applied. Cutting the text to four first would
  // leave 1a2- and so only 12, whereas filtering gives 12345 and then 1234.
  headless.Type("1a2-3ñ45");
  EXPECT_EQ(number.text, "1234");  // digits only, four at most
  EXPECT_FALSE(runtime.Find("NumeroAyuda")->activeSelf());
  headless.PressKey(Key::Backspace);
  EXPECT_EQ(number.text, "123");
  // Return gives up the focus and keeps the text, so the 9 typed afterwards reaches no field.
  headless.PressKey(Key::Return);
  EXPECT_FALSE(number.focused());
  headless.Type("9");
  EXPECT_EQ(number.text, "123");

  auto& password = *runtime.Find("Clave")->GetComponent<InputField>();
  headless.Click("Clave");
  // Ten letters in eleven bytes, since ñ takes two. The mask must show ten marks, so it has to
  // count letters.
  headless.Type("contraseña");
  EXPECT_EQ(password.text, "contraseña");
  // One mark per letter, and the caret after them while the field takes the keys.
  EXPECT_EQ(runtime.Find("ClaveTexto")->GetComponent<Text>()->text, "**********|");
  // Removes the final a and leaves both bytes of the ñ before it in place.
  headless.PressKey(Key::Backspace);
  EXPECT_EQ(password.text, "contraseñ");  // a whole two-byte letter goes

  auto& fixed = *runtime.Find("Fijo")->GetComponent<InputField>();
  // A read-only field can still be selected, as the event system shows below, but it ignores what
  // is typed.
  headless.Click("Fijo");
  headless.Type("x");
  EXPECT_EQ(fixed.text, "fijo");
  EXPECT_EQ(runtime.eventSystem()->currentSelectedGameObject(), runtime.Find("Fijo"));
}

// A focused field shows a caret and a highlighted background (the placeholder gives way); a
// usable button under a hovering mouse darkens, and only the picture's colour changes.
TEST_F(InputTest, FocusShowsACaretAndAHighlightAndAHoveringMouseShadesButtons) {
  Load("Controles", kControls);
  headless.Step();
  auto& field = *runtime.Find("Numero")->GetComponent<InputField>();
  auto& background = *runtime.Find("Numero")->GetComponent<Picture>();
  // Taken as a copy before the focus changes it, to prove later that the exact colour comes back.
  const Color plain = background.color;
  auto shown = [&] { return runtime.Find("NumeroTexto")->GetComponent<Text>()->text; };
  headless.Click("Numero");
  headless.Type("12");
  EXPECT_EQ(shown(), "12|");
  // The caret exists only in the drawn text; the field's value must not contain it, or it would be
  // read as part of the input.
  EXPECT_EQ(field.text, "12");
  EXPECT_NE(background.color, plain);
  // The highlight leaves the opacity alone, so it does not interfere with a fade.
  EXPECT_EQ(background.color.a, plain.a);
  headless.PressKey(Key::Return);
  EXPECT_EQ(shown(), "12");
  EXPECT_EQ(background.color, plain);

  auto& button = *runtime.Find("Boton")->GetComponent<Button>();
  auto& picture = *runtime.Find("Boton")->GetComponent<Picture>();
  // Set before the hover, so that the shade has to multiply the colour while keeping an opacity
  // that something else is changing.
  picture.SetAlpha(0.5f);  // a screen fading it in
  const Color before = picture.color;
  runtime.input().PointerMoved({540, 960 + 600});
  // Moving the pointer is not enough by itself: the hover state is worked out when a frame runs.
  headless.Step();
  EXPECT_TRUE(button.hovered());
  EXPECT_FLOAT_EQ(picture.color.r, before.r * Button::kHoverShade);
  EXPECT_FLOAT_EQ(picture.color.a, 0.5f);
  runtime.input().PointerMoved({540, 100});
  headless.Step();
  EXPECT_FALSE(button.hovered());
  EXPECT_EQ(picture.color, before);
  // A finger does not hover: after a tap the button is not left shaded.
  headless.Click("Boton");
  headless.Step();
  EXPECT_FALSE(button.hovered());
  // A disabled button is not shaded even with the mouse right over it, so the darkening keeps
  // meaning that it can be used.
  button.interactable = false;
  runtime.input().PointerMoved({540, 960 + 600});
  headless.Step();
  EXPECT_FALSE(button.hovered());
}

TEST_F(InputTest, PointerEdgesLastOneFrame) {
  Load("Vacia", R"({"objects": []})");
  bool downSeen = false, upSeen = false;
  runtime.input().PointerPressed({10, 20});
  // Read before the step, because the flag is cleared by the time that frame has ended. The held
  // state, checked after the step, lasts until the release.
  downSeen = runtime.input().GetPointerDown();
  headless.Step();
  EXPECT_TRUE(downSeen);
  EXPECT_FALSE(runtime.input().GetPointerDown());
  EXPECT_TRUE(runtime.input().GetPointer());
  runtime.input().PointerReleased({30, 40});
  upSeen = runtime.input().GetPointerUp();
  headless.Step();
  EXPECT_TRUE(upSeen);
  EXPECT_FALSE(runtime.input().GetPointer());
  // The position stays where the pointer was released, although nothing is held any more.
  EXPECT_EQ(runtime.input().pointerPosition(), (Vec2{30, 40}));
}

}  // namespace
}  // namespace truco::runtime::testing
