// The profile screen without backend answers: opening, the small settings, the save button's
// look and its three cases, logging out, the log-in and recovery checks as shown, and the
// registration panel (filling, the two steps, keeping half-filled data, the activation code).
#include <gtest/gtest.h>

#include <algorithm>

#include "ProfileScreenFixture.h"
#include "engine/Log.h"
#include "profile/RegistrationChecks.h"
#include "tools/rest/SessionStore.h"

namespace truco::profile::testing {
namespace {

using runtime::Picture;

// The saved menu state is set to 1 before opening, so the 0 read back further down proves that
// opening the screen rewrites it. Starting from 0 would hide a missing reset.
TEST_F(ProfileScreenTest, AFreshInstallOpensLoggedOutWithEmptyFields) {
  Profile().menuState = 1;
  Profile().SaveMenuStateData();
  OpenCovered();
  EXPECT_EQ(Field(M::kNickFieldName).text, "");  // "Nuevo Nick" is not shown
  EXPECT_EQ(Label(M::kLogInButtonName).text, "INGRESAR");
  EXPECT_EQ(Label(M::kRecoveryButtonName).text, "RECUPERAR\nCONTRASEÑA");
  EXPECT_TRUE(Shown(M::kRegisterButtonName));
  EXPECT_EQ(Label(M::kPointsButtonName).text, "15");
  EXPECT_FALSE(Shown("Tilde"));  // the flor mark
  EXPECT_FALSE(Screen().RegistrationPanelShown());
  EXPECT_FALSE(Screen().LoadingScreenShown());
  // The fallback of -1 tells a stored 0 from a missing key.
  EXPECT_EQ(rt().settings().GetInt("menuState", -1), 0);
  // Every registration field empty; the province on its first option.
  for (const char* name :
       {M::kFirstNameFieldName, M::kSurnameFieldName, M::kDniFieldName, M::kDayFieldName,
        M::kMonthFieldName, M::kYearFieldName, M::kCityFieldName, M::kPhoneFieldName,
        M::kRegistrationEmailFieldName, M::kCodeFieldName, M::kRegistrationPasswordFieldName}) {
    EXPECT_EQ(Field(name).text, "") << name;
  }
  // Index 0 is the prompt and not a province, so the 25 options leave 24 that can be chosen. Other
  // tests rely on this offset: 6 is Córdoba and 21 is Santa Fe.
  EXPECT_EQ(Get<runtime::Dropdown>(M::kProvinceDropdownName).value, 0);
  EXPECT_EQ(Get<runtime::Dropdown>(M::kProvinceDropdownName).options.at(0),
            "Seleccionar Provincia");
  EXPECT_EQ(Get<runtime::Dropdown>(M::kProvinceDropdownName).options.size(), 25u);
  // The cover goes away over half a second.
  Picture* cover = rt().FindWithTag("Finish")->GetComponentInChildren<Picture>(true);
  // Pins both sides of the cover's end: at 0.46 s it must still be active, and 0.04 s more makes
  // 0.50 s, when it must be gone.
  headless->Advance(0.46);
  EXPECT_TRUE(cover->gameObject().activeSelf());
  headless->Advance(0.04);
  EXPECT_FALSE(cover->gameObject().activeSelf());
}

// Sprites, sounds and button methods are tied to the scene by name, so a misspelt one still
// builds. The test walks the scene and looks each name up.
TEST_F(ProfileScreenTest, EverySpriteSoundAndButtonMethodOfTheSceneExists) {
  Open();
  const runtime::Resources& resources = rt().resources();
  // HasMethod is called through Behaviour, so the controller is cast first. The fatal check has to
  // come before the walk, because the lambda dereferences this pointer for each binding.
  auto* controller = dynamic_cast<runtime::Behaviour*>(rt().controller());
  ASSERT_NE(controller, nullptr);
  int buttons = 0;
  // The walk has to reach inactive objects too: the registration panel is closed at this point,
  // yet its four buttons are part of the expected total.
  rt().VisitAll(true, [&](const runtime::GameObject& object) {
    if (const auto* picture = object.GetComponent<Picture>(); picture && !picture->sprite.empty()) {
      EXPECT_TRUE(resources.Find(runtime::AssetKind::Sprite, picture->sprite)) << picture->sprite;
    }
    if (const auto* button = object.GetComponent<runtime::Button>()) {
      ++buttons;
      EXPECT_FALSE(button->onClick.empty()) << object.name();
      for (const runtime::MethodBinding& binding : button->onClick) {
        // A binding that names no object is looked up on the controller, which is why the next
        // check asks only the controller for the method.
        EXPECT_TRUE(binding.object.empty()) << object.name();
        EXPECT_TRUE(controller->HasMethod(binding.method))
            << object.name() << " " << binding.method;
      }
      for (const std::string* sprite :
           {&button->normalSprite, &button->pressedSprite, &button->disabledSprite}) {
        // A button may leave a state without a picture, so only names that are filled in are
        // looked up.
        if (!sprite->empty()) {
          EXPECT_TRUE(resources.Find(runtime::AssetKind::Sprite, *sprite)) << *sprite;
        }
      }
    }
    return true;
  });
  // The exact count also keeps the checks inside the walk from passing merely because no button
  // was visited. Adding or removing a button in the scene means changing this number.
  EXPECT_EQ(buttons, 12);  // eight on the profile panel, four on the registration panel
  // These clip names, and the two sprite names after them, are held by the controller and not by a
  // scene object's picture or button, so they need their own lookup.
  for (const std::string& clip : {Screen().clipButtonIn, Screen().clipButtonOut}) {
    EXPECT_TRUE(resources.Find(runtime::AssetKind::Sound, clip)) << clip;
  }
  for (const std::string& sprite :
       {Screen().saveButtonNormalStateSprite, Screen().registrationButtonNormalStateSprite}) {
    EXPECT_TRUE(resources.Find(runtime::AssetKind::Sprite, sprite)) << sprite;
  }
}

TEST_F(ProfileScreenTest, AvatarPointsAndFlorCycleWithoutTheBotsPicture) {
  Open();
  const std::vector<std::string>& avatars = Screen()._avatar;
  // Three pictures are the least that work here: the bot's plus two to cycle between. It also
  // keeps the unsigned avatars.size() - 2 below from wrapping round.
  ASSERT_GE(avatars.size(), 3u);
  Picture& avatar = Get<Picture>(M::kAvatarButtonName);
  std::vector<std::string> seen;
  // Pressing once per picture is enough to see the wrap. With five pictures the presses show 1, 2,
  // 3, 0, 1: the loop below covers the first three, and the two checks after it cover the 0 and
  // the final 1.
  for (size_t press = 0; press < avatars.size(); ++press) {
    Press(M::kAvatarButtonName);
    seen.push_back(avatar.sprite);
  }
  // 1, 2, ..., n-2, then back to 0 and on to 1: the last picture (the bot's) never comes.
  for (size_t index = 0; index + 2 < avatars.size(); ++index) {
    EXPECT_EQ(seen[index], avatars[index + 1]) << index;
  }
  EXPECT_EQ(seen[avatars.size() - 2], avatars[0]);
  EXPECT_EQ(seen[avatars.size() - 1], avatars[1]);
  // Compares by sprite name over all the presses, so the bot's picture is caught wherever in the
  // cycle it might turn up.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), avatars.back()), 0);

  // The points button has two values, 15 and 30, so the second press must bring back the first.
  Press(M::kPointsButtonName);
  EXPECT_EQ(Label(M::kPointsButtonName).text, "30");
  Press(M::kPointsButtonName);
  EXPECT_EQ(Label(M::kPointsButtonName).text, "15");

  Press(M::kFlorButtonName);
  EXPECT_TRUE(Shown("Tilde"));
  EXPECT_EQ(Screen()._flor, 1);
  Press(M::kFlorButtonName);
  EXPECT_FALSE(Shown("Tilde"));
  // Nothing reaches the profile before the save button.
  EXPECT_EQ(Profile().avatarIndx, 0);
  EXPECT_EQ(Profile().flor, 0);
  EXPECT_EQ(rt().playedSounds().back(), "button_click");
}

TEST_F(ProfileScreenTest, SaveButtonLooksUnusableExactlyWhileNothingDiffersFromTheProfile) {
  LogInProfile();
  Open();
  // A frame is run after opening, and again after each change below, before the button's look is
  // read.
  headless->Step();
  runtime::Button& save = ButtonNamed(M::kSaveButtonName);
  auto dimmed = [&] { return Label(M::kSaveButtonName).color.a == M::kDimmedAlpha; };
  EXPECT_FALSE(save.interactable);
  EXPECT_TRUE(dimmed());
  // While unusable, the button wears its pressed sprite and not its disabled one. The sign-up
  // button differs: it wears its disabled sprite while it can still be pressed.
  EXPECT_EQ(Get<Picture>(M::kSaveButtonName).sprite, save.pressedSprite);

  TypeInto(M::kNickFieldName, "s");
  headless->Step();
  EXPECT_TRUE(save.interactable);
  EXPECT_FALSE(dimmed());
  EXPECT_EQ(Get<Picture>(M::kSaveButtonName).sprite, Screen().saveButtonNormalStateSprite);

  // Puts back the nick the profile already holds. The button must turn unusable again, so what
  // counts is the difference from the profile and not whether a field was touched.
  Field(M::kNickFieldName).SetText("Anita");
  headless->Step();
  EXPECT_FALSE(save.interactable);
  // Each local setting counts, and so does the e-mail field.
  Press(M::kFlorButtonName);
  headless->Step();
  EXPECT_TRUE(save.interactable);
  // The second press undoes the flor change, so the usable button at the end can only come from
  // the e-mail field.
  Press(M::kFlorButtonName);
  Field(M::kEmailFieldName).SetText("otra@correo.com");
  headless->Step();
  EXPECT_TRUE(save.interactable);
}

TEST_F(ProfileScreenTest, LoggedOutSaveWithAnEmptyEmailStoresTheSettingsAndLeaves) {
  Open();
  headless->Step();
  // The empty e-mail field differs from the stored "e-mail": the button stays usable.
  EXPECT_TRUE(ButtonNamed(M::kSaveButtonName).interactable);
  // The nick is tidied but not trimmed: each run of spaces shrinks to one and the comma is
  // dropped. The two leading spaces become one, the two in the middle become one, and the space
  // after the comma stays.
  TypeInto(M::kNickFieldName, "  El  Pibe, ");
  Press(M::kAvatarButtonName);
  Press(M::kPointsButtonName);
  Press(M::kFlorButtonName);
  Press(M::kSaveButtonName);
  // Read before any time is advanced, so the settings must be stored by the press itself and not
  // when the screen is finally left.
  EXPECT_EQ(rt().settings().GetString("playerNick"), " El Pibe ");
  EXPECT_EQ(rt().settings().GetInt("avatarIndx"), 1);
  // What is stored is the index of the choice and not the points: 1 stands for the 30 shown after
  // one press.
  EXPECT_EQ(rt().settings().GetInt("pointsIndx"), 1);
  EXPECT_EQ(rt().settings().GetInt("flor"), 1);
  // Leaving is delayed: nothing is pending after 0.30 s, and by 0.36 s the load has begun.
  headless->Advance(0.3);
  EXPECT_FALSE(rt().HasPendingSceneLoad());
  headless->Advance(0.06);
  // The load may still be pending or may already have finished by now, so either state is
  // accepted.
  EXPECT_TRUE(rt().HasPendingSceneLoad() || rt().sceneName() == "Menu_Main");
}

// A nick is never stored empty: leaving the field empty says so and shows the kept nick again.
TEST_F(ProfileScreenTest, AnEmptiedNickIsRefusedWithAMessage) {
  // The nick is saved before opening because the screen fills its field from the profile at that
  // moment.
  Profile().playerNick = "El Pibe";
  Profile().SaveData();
  Open();
  ASSERT_EQ(Field(M::kNickFieldName).text, "El Pibe");
  Field(M::kNickFieldName).SetText("");
  // Typing nothing still gives the field the focus, which SetText does not do. Without the focus,
  // pressing the button would not count as leaving the field.
  TypeInto(M::kNickFieldName, "");
  Press(M::kSaveButtonName);  // leaving the field for the button
  EXPECT_EQ(StatusShown(), "El nick no puede quedar vacío\nSe mantiene \"El Pibe\"");
  EXPECT_EQ(Field(M::kNickFieldName).text, "El Pibe");
  EXPECT_EQ(Profile().playerNick, "El Pibe");
}

TEST_F(ProfileScreenTest, LoggedOutSaveWithAnEmailAsksToLogInAndSavesNothing) {
  Open();
  TypeInto(M::kNickFieldName, "Otro");
  TypeInto(M::kEmailFieldName, "ana@correo.com");
  Press(M::kSaveButtonName);
  EXPECT_EQ(StatusShown(), "Por favor, primero accede con\nla cuenta de e-mail ingresada");
  // Checks that the key is absent, not just that its value differs, since this profile has never
  // stored a nick.
  EXPECT_FALSE(rt().settings().HasKey("playerNick"));
  // The message fades in over half a second.
  runtime::Text& status = Get<runtime::Text>(M::kStatusTextName);
  // The text is set at once and only its alpha moves. Halfway, at 0.25 s, it should be near 0.5,
  // so a band of 0.1 either way is allowed; at 0.55 s the fade is over and alpha must be 1.
  EXPECT_LT(status.alpha(), 0.1f);
  headless->Advance(0.25);
  EXPECT_GT(status.alpha(), 0.4f);
  EXPECT_LT(status.alpha(), 0.6f);
  headless->Advance(0.3);
  EXPECT_FLOAT_EQ(status.alpha(), 1);
  // One more second is well past the delay a successful save needs before leaving, so a wrongly
  // started exit would show by now.
  headless->Advance(1);
  EXPECT_EQ(rt().sceneName(), M::kSceneName);
}

TEST_F(ProfileScreenTest, LogInChecksShowTheirMessageAndSendNothing) {
  Open();
  Press(M::kLogInButtonName);
  EXPECT_EQ(StatusShown(), "Por favor\ningresa un e-mail\ny una contraseña");
  // Has an @ but no dot in the domain, so it passes the check for empty fields and fails the one
  // for the format.
  TypeInto(M::kEmailFieldName, "ana@correo");
  TypeInto(M::kPasswordFieldName, "secreta");
  Press(M::kLogInButtonName);
  EXPECT_EQ(StatusShown(), "Por favor\ningresa un\ne-mail valido");
  EXPECT_FALSE(Screen().LoadingScreenShown());
  // Waiting before counting gives a request started by mistake the time to arrive. Reading the
  // count straight away could miss it.
  EXPECT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), 0u);
}

TEST_F(ProfileScreenTest, RecoveryButtonChecksTheEmailWhileLoggedOut) {
  Open();
  // Six characters are treated as no e-mail at all. TypeInto adds to what the field holds, so
  // after the "g" there are seven, enough to reach the format check and its different message.
  TypeInto(M::kEmailFieldName, "abcdef");
  Press(M::kRecoveryButtonName);
  EXPECT_EQ(StatusShown(), "Por favor\ningresa un e-mail");
  TypeInto(M::kEmailFieldName, "g");
  Press(M::kRecoveryButtonName);
  EXPECT_EQ(StatusShown(), "Por favor\ningresa un e-mail\nválido");
  EXPECT_FALSE(Screen().RegistrationPanelShown());
}

TEST_F(ProfileScreenTest, LoggedInTheRecoveryButtonOpensTheLockedEditForm) {
  LogInProfile();
  Open();
  EXPECT_EQ(Label(M::kLogInButtonName).text, "SALIR");
  EXPECT_EQ(Label(M::kRecoveryButtonName).text, "EDITAR\nINFORMACIÓN");
  EXPECT_FALSE(Shown(M::kRegisterButtonName));
  EXPECT_EQ(Field(M::kEmailFieldName).text, "ana@correo.com");
  EXPECT_EQ(Field(M::kNickFieldName).text, "Anita");
  // The account is rebuilt from the profile, without the password.
  ASSERT_NE(PlayerController::Instance(), nullptr);
  EXPECT_EQ(PlayerController::Instance()->Player.Email, "ana@correo.com");
  EXPECT_TRUE(PlayerController::Instance()->Player.IsActive);
  EXPECT_EQ(PlayerController::Instance()->Player.Password, "");

  Press(M::kRecoveryButtonName);
  ASSERT_TRUE(Screen().RegistrationPanelShown());
  EXPECT_EQ(Field(M::kFirstNameFieldName).text, "Ana");
  EXPECT_EQ(Field(M::kSurnameFieldName).text, "Gomez");
  EXPECT_EQ(Field(M::kDniFieldName).text, "28111222");
  EXPECT_EQ(Field(M::kDayFieldName).text, "3");
  EXPECT_EQ(Field(M::kYearFieldName).text, "1985");
  EXPECT_EQ(Field(M::kCityFieldName).text, "Villa María");
  // The profile keeps the province by name, and the form has to turn that name back into its place
  // in the list.
  EXPECT_EQ(Get<runtime::Dropdown>(M::kProvinceDropdownName).value, 6);  // Córdoba
  for (const char* locked :
       {M::kFirstNameFieldName, M::kSurnameFieldName, M::kDniFieldName, M::kDayFieldName,
        M::kMonthFieldName, M::kYearFieldName, M::kRegistrationEmailFieldName, M::kCodeFieldName,
        M::kRegistrationPasswordFieldName}) {
    // Both flags are required: the field must refuse changes and must not react as a control
    // either.
    EXPECT_TRUE(Field(locked).readOnly) << locked;
    EXPECT_FALSE(Field(locked).interactable) << locked;
  }
  // The city stays open while identity and account fields are locked, so the form still has
  // something to update.
  EXPECT_FALSE(Field(M::kCityFieldName).readOnly);
  EXPECT_FALSE(ButtonNamed(M::kSendCodeButtonName).interactable);
  // A logged-in player gets no privacy step: the button has its action label and the larger size
  // 15 from the start, where a new registration begins at 13.
  EXPECT_EQ(Label(M::kSignUpButtonName).text, "ACTUALIZAR");
  EXPECT_EQ(Label(M::kSignUpButtonName).fontSize, 15);
  // Typing into a locked field changes nothing.
  headless->Click(M::kFirstNameFieldName);
  headless->Type("x");
  EXPECT_EQ(Field(M::kFirstNameFieldName).text, "Ana");
}

TEST_F(ProfileScreenTest, LoggingOutResetsTheAccountAndThePlayerData) {
  LogInProfile();
  // An old password and a session are stored first, so that the checks after logging out prove a
  // removal and not just an empty start.
  Profile().registrationPassword = "clave-vieja";
  Profile().SaveAuthenticationData();
  Tools::REST::Commands::CurrentSessionStore()->Store("sesion-de-ana");
  Open();
  Press(M::kLogInButtonName);
  EXPECT_EQ(StatusShown(), "Salida exitosa");
  EXPECT_FALSE(Tools::REST::Commands::CurrentSessionStore()->Load().has_value());
  // The stored nick is now "Nuevo Nick", as checked below, but the field shows nothing: default
  // values count as not given and are never displayed as if typed.
  EXPECT_EQ(Field(M::kNickFieldName).text, "");
  EXPECT_EQ(Field(M::kEmailFieldName).text, "");
  EXPECT_EQ(Label(M::kLogInButtonName).text, "INGRESAR");
  EXPECT_TRUE(Shown(M::kRegisterButtonName));
  EXPECT_EQ(Get<Picture>(M::kAvatarButtonName).sprite, Screen()._avatar[0]);
  // With -1 as the fallback, a 0 here means that the logged-out state was written and not that the
  // key was deleted.
  EXPECT_EQ(rt().settings().GetInt("authenticated", -1), 0);
  EXPECT_EQ(rt().settings().GetString("mail"), "e-mail");
  EXPECT_EQ(rt().settings().GetString("realName"), "Apellido, Nombre");
  EXPECT_EQ(rt().settings().GetString("playerNick"), "Nuevo Nick");
  EXPECT_EQ(rt().settings().GetInt("avatarIndx", -1), 0);
  // The "?" fallback makes a missing entry fail: the password entry must still exist, with the old
  // value gone.
  EXPECT_EQ(rt().credentials().Load(PlayerProfile::kPasswordKey).value_or("?"), "");
}

TEST_F(ProfileScreenTest, NumericFieldsTakeDigitsOnly) {
  Open();
  Press(M::kRegisterButtonName);
  for (const char* name : {M::kDniFieldName, M::kDayFieldName, M::kMonthFieldName,
                           M::kYearFieldName, M::kPhoneFieldName}) {
    // Mixes digits with a letter, a sign, a space and "½", a numeric character that is not a plain
    // digit. Only 1, 2, 3 and 4 may remain.
    TypeInto(name, "1a2-3 ½4");
    // Day and month hold two characters, so they stop at "12", while the rest keep all four
    // digits. The name is compared as a std::string because comparing two const char* would
    // compare addresses.
    EXPECT_EQ(Field(name).text,
              name == std::string(M::kDayFieldName) || name == std::string(M::kMonthFieldName)
                  ? "12"
                  : "1234")
        << name;
  }
}

// The profile panel's fields take Tab too, nick, e-mail, password and round again, without
// the screen grabbing the keys when it opens.
TEST_F(ProfileScreenTest, TabGoesThroughTheProfilePanelsFields) {
  Open();
  EXPECT_FALSE(Field(M::kNickFieldName).focused());
  TypeInto(M::kNickFieldName, "Ana");
  headless->PressKey(runtime::Key::Tab);
  // Typed without clicking, so the text lands wherever Tab moved the focus. The field contents at
  // the end are what prove the order.
  headless->Type("ana@correo.com");
  headless->PressKey(runtime::Key::Tab);
  headless->Type("secreta");
  headless->PressKey(runtime::Key::Tab);
  EXPECT_TRUE(Field(M::kNickFieldName).focused());
  EXPECT_EQ(Field(M::kNickFieldName).text, "Ana");
  EXPECT_EQ(Field(M::kEmailFieldName).text, "ana@correo.com");
  EXPECT_EQ(Field(M::kPasswordFieldName).text, "secreta");
}

TEST_F(ProfileScreenTest, TheRegistrationFormOpensOnTheFirstNameAndTabGoesInReadingOrder) {
  Open();
  Press(M::kRegisterButtonName);
  // No field is clicked first: the name arrives only if opening the form has already focused the
  // first name.
  headless->Type("Juan");
  headless->PressKey(runtime::Key::Tab);
  headless->Type("Perez");
  headless->PressKey(runtime::Key::Tab);  // the province list
  // The province list is a stop of its own between surname and city, so it takes this second Tab
  // to get past it.
  headless->PressKey(runtime::Key::Tab);
  headless->Type("Rosario");
  EXPECT_EQ(Field(M::kFirstNameFieldName).text, "Juan");
  EXPECT_EQ(Field(M::kSurnameFieldName).text, "Perez");
  EXPECT_EQ(Field(M::kCityFieldName).text, "Rosario");
}

TEST_F(ProfileScreenTest, SignUpButtonAcceptsThePrivacyPolicyFirstThenValidates) {
  Open();
  Press(M::kRegisterButtonName);
  ASSERT_TRUE(Screen().RegistrationPanelShown());
  runtime::Button& signUp = ButtonNamed(M::kSignUpButtonName);
  EXPECT_EQ(Label(M::kSignUpButtonName).text, "ACEPTO LAS POLITICAS DE PRIVACIDAD");
  EXPECT_EQ(Label(M::kSignUpButtonName).fontSize, 13);
  // Looks disabled but stays interactable, because the first press is what accepts the policy.
  // Really disabling it would leave no way forward.
  EXPECT_EQ(Get<Picture>(M::kSignUpButtonName).sprite, signUp.disabledSprite);
  EXPECT_TRUE(signUp.interactable);

  Press(M::kSignUpButtonName);
  EXPECT_EQ(Label(M::kSignUpButtonName).text, "REGISTRAR");
  EXPECT_EQ(Label(M::kSignUpButtonName).fontSize, 15);
  EXPECT_EQ(Get<Picture>(M::kSignUpButtonName).sprite,
            Screen().registrationButtonNormalStateSprite);
  // The first press only moves to the next step. The form is empty here, so any validation would
  // have left a message.
  EXPECT_EQ(NotificationShown(), "");

  Press(M::kSignUpButtonName);
  EXPECT_EQ(NotificationShown(), "Por favor complete todos los campos");
  // Opening the panel again goes back to the privacy step.
  Press("Boton_Volver_Registro");
  Press(M::kRegisterButtonName);
  // Size 13 belongs to the privacy label alone, so it is enough to recognise the first step.
  EXPECT_EQ(Label(M::kSignUpButtonName).fontSize, 13);
}

TEST_F(ProfileScreenTest, ReturningFromAHalfFilledFormKeepsWhatWasTyped) {
  Open();
  TypeInto(M::kEmailFieldName, "juan@correo.com");
  Press(M::kRegisterButtonName);
  // The e-mail typed on the profile panel is carried into the form when it opens.
  EXPECT_EQ(Field(M::kRegistrationEmailFieldName).text, "juan@correo.com");
  TypeInto(M::kSurnameFieldName, "Perez");
  TypeInto(M::kDniFieldName, "123456");  // too short to keep
  // Each part of the birth date is judged alone: 31 is kept even though the month and the year are
  // both dropped.
  TypeInto(M::kDayFieldName, "31");
  TypeInto(M::kMonthFieldName, "13");  // kept as not given
  TypeInto(M::kYearFieldName, "0");    // kept as not given
  TypeInto(M::kCityFieldName, "Rosario");
  TypeInto(M::kPhoneFieldName, "3415551234");
  TypeInto(M::kCodeFieldName, "ABCDEF");
  TypeInto(M::kRegistrationPasswordFieldName, "secreta");
  Get<runtime::Dropdown>(M::kProvinceDropdownName).SetValue(21);
  Press("Boton_Volver_Registro");
  EXPECT_FALSE(Screen().RegistrationPanelShown());
  EXPECT_TRUE(Shown("Panel_Perfil"));
  EXPECT_EQ(rt().sceneName(), M::kSceneName);

  // Surname and first name share one setting, surname first. The half left blank is filled with
  // its default word, "Nombre".
  EXPECT_EQ(rt().settings().GetString("realName"), "Perez, Nombre");
  // For the DNI and the date parts, -1 stands for not given.
  EXPECT_EQ(rt().settings().GetInt("DNI"), -1);
  EXPECT_EQ(rt().settings().GetInt("birthDateDay"), 31);
  EXPECT_EQ(rt().settings().GetInt("birthDateMonth"), -1);
  EXPECT_EQ(rt().settings().GetInt("birthDateYear"), -1);
  EXPECT_EQ(rt().settings().GetString("city"), "Rosario");
  EXPECT_EQ(rt().settings().GetString("phoneNumber"), "3415551234");
  EXPECT_EQ(rt().settings().GetString("province"), "Santa Fe");
  EXPECT_EQ(rt().settings().GetString("mail"), "e-mail");  // the e-mail is not kept
  EXPECT_NE(Profile().registrationPassword, "secreta");    // nor the password
  EXPECT_NE(rt().credentials().Load(PlayerProfile::kPasswordKey).value_or(""), "secreta");

  // Changes the e-mail on the profile panel before reopening, to show that the form takes it from
  // there and not from its earlier contents.
  Field(M::kEmailFieldName).SetText("otro@correo.com");
  Press(M::kRegisterButtonName);
  EXPECT_EQ(Field(M::kSurnameFieldName).text, "Perez");
  // Defaults come back as blanks: "Nombre" is not shown as a first name, nor -1 as a DNI or a
  // month.
  EXPECT_EQ(Field(M::kFirstNameFieldName).text, "");
  EXPECT_EQ(Field(M::kDniFieldName).text, "");
  EXPECT_EQ(Field(M::kDayFieldName).text, "31");
  EXPECT_EQ(Field(M::kMonthFieldName).text, "");
  EXPECT_EQ(Field(M::kCityFieldName).text, "Rosario");
  EXPECT_EQ(Get<runtime::Dropdown>(M::kProvinceDropdownName).value, 21);
  EXPECT_EQ(Field(M::kCodeFieldName).text, "");
  EXPECT_EQ(Field(M::kRegistrationPasswordFieldName).text, "");
  EXPECT_EQ(Field(M::kRegistrationEmailFieldName).text, "otro@correo.com");
}

TEST_F(ProfileScreenTest, PrivacyLinkOpensThePolicyPage) {
  Open();
  Press(M::kRegisterButtonName);
  Press("Boton_Politicas");
  // The size is checked fatally because the next line indexes the list.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://truco.example/privacidad");

  rt().SetUrlOpener([](const std::string&) { return false; });  // no browser
  Press("Boton_Politicas");
  EXPECT_EQ(
      NotificationShown(),
      "No se pudo abrir el navegador.\nLa política está en:\nhttps://truco.example/privacidad");
}

TEST_F(ProfileScreenTest, ReturnFromTheProfilePanelLeavesForTheMainMenu) {
  Open();
  Press("Boton_Volver");
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  // Follows the same delay as leaving after a save: still here at 0.3 s, on the way out by 0.4 s.
  headless->Advance(0.3);
  EXPECT_EQ(rt().sceneName(), M::kSceneName);
  headless->Advance(0.1);
  EXPECT_TRUE(rt().HasPendingSceneLoad() || rt().sceneName() == "Menu_Main");
}

// Escape (the phone's back key): an open list closes first, then the registration panel, then
// the screen is left; nothing while a request waits on the loading screen.
TEST_F(ProfileScreenTest, EscapeClosesWhatIsOpenFirstThenLeaves) {
  Open();
  Press(M::kRegisterButtonName);
  ASSERT_TRUE(Screen().RegistrationPanelShown());
  ASSERT_TRUE(headless->Click(M::kProvinceDropdownName));
  auto& province = Get<runtime::Dropdown>(M::kProvinceDropdownName);
  ASSERT_TRUE(province.expanded);
  // The list takes the first Escape for itself, so the panel must still be open right after it.
  headless->PressKey(runtime::Key::Escape);
  EXPECT_FALSE(province.expanded);
  EXPECT_TRUE(Screen().RegistrationPanelShown());
  headless->PressKey(runtime::Key::Escape);
  EXPECT_FALSE(Screen().RegistrationPanelShown());
  EXPECT_TRUE(Shown("Boton_Volver"));

  // Shown directly, with no request behind it, so no answer will ever hide it. That is why the
  // test deactivates it by hand afterwards.
  Screen().EnableLoadingScreen();
  headless->PressKey(runtime::Key::Escape);
  EXPECT_TRUE(Screen().LoadingScreenShown());
  // Longer than the delay before leaving, so an exit started by that Escape would be pending by
  // now.
  headless->Advance(0.5);
  EXPECT_FALSE(rt().HasPendingSceneLoad());
  rt().Find(M::kLoadingScreenName)->SetActive(false);

  headless->PressKey(runtime::Key::Escape);
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  // Lands during the delay before the scene changes. The exit already under way must still go
  // through.
  headless->PressKey(runtime::Key::Escape);  // already leaving
  headless->Advance(0.4);
  EXPECT_TRUE(rt().HasPendingSceneLoad() || rt().sceneName() == "Menu_Main");
}

// Fills the registration form with a complete, valid set of data.
void FillForm(runtime::Headless& headless) {
  struct Typed {
    const char* field;
    const char* text;
  } typed[] = {{M::kFirstNameFieldName, "Juan"},
               {M::kSurnameFieldName, "Perez"},
               {M::kDniFieldName, "30123456"},
               {M::kDayFieldName, "10"},
               {M::kMonthFieldName, "5"},
               {M::kYearFieldName, "1990"},
               {M::kCityFieldName, "Rosario"},
               {M::kPhoneFieldName, "3415551234"},
               {M::kRegistrationEmailFieldName, "Juan.Perez@correo.com"},
               {M::kRegistrationPasswordFieldName, "m1-Clave-Secreta"}};
  for (const Typed& entry : typed) {
    // Text goes to the focused field, so each entry needs its click to land, which requires the
    // registration panel to be open. A fatal failure here returns from this helper only; the
    // calling test carries on.
    ASSERT_TRUE(headless.Click(entry.field)) << entry.field;
    headless.Type(entry.text);
  }
  // The province from the open list: Santa Fe.
  ASSERT_TRUE(headless.Click(M::kProvinceDropdownName));
  auto& province =
      *headless.runtime().Find(M::kProvinceDropdownName)->GetComponent<runtime::Dropdown>();
  ASSERT_TRUE(province.expanded);
  runtime::Vec2 center, size;
  // Row numbers match option indexes, with the prompt as row 0. The row's position is asked for
  // only after the list has opened, and pressing and releasing at its centre picks it like a real
  // tap.
  province.RowRect(21, center, size);
  headless.PressAt(center);
  headless.Release(center);
  ASSERT_EQ(province.value, 21);
}

// "Sent" is said only on a 200 answer; a failed request says what went wrong.
TEST_F(ProfileScreenTest, SendCodeReportsAFailedRequestInsteadOfSuccess) {
  // The transport succeeds with 200 while the body carries 609. The screen has to judge by the
  // status inside the body.
  server.SetAnswer("SendCode", 200, StatusBody(609, "EMAIL_ERROR", ""));
  Open();
  Press(M::kRegisterButtonName);
  // Only the e-mail is filled in: sending a code does not depend on the other fields or on the
  // privacy step.
  Field(M::kRegistrationEmailFieldName).SetText("juan@correo.com");
  Press(M::kSendCodeButtonName);
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(NotificationShown(), "Error con servidor\n(609)");

  server.Stop();  // no connection
  Press(M::kSendCodeButtonName);
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(NotificationShown(), "Comprueba tu\nconexión a internet");
}

TEST_F(ProfileScreenTest, SendCodeRefusesABadEmailAndTheTypedCodeGoesToTheBackend) {
  server.SetAnswer("SendCode", 200, StatusBody(200, "OK", R"({"User":null})"));
  Open();
  Press(M::kRegisterButtonName);
  FillForm(*headless);
  Field(M::kRegistrationEmailFieldName).SetText("juan@correo");
  Press(M::kSendCodeButtonName);
  EXPECT_EQ(NotificationShown(), "El e-mail ingresado\nno es válido");
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(server.ReceivedCount(), 0u);

  Field(M::kRegistrationEmailFieldName).SetText("Juan.Perez@correo.com");
  server.Hold();  // the sending text is seen before the answer is handled
  Press(M::kSendCodeButtonName);
  // Read while the server still holds its answer, so the code is made and kept in the profile at
  // the press. The next press replaces it, hence the copy.
  const std::string firstCode = Profile().registrationCode;
  EXPECT_EQ(NotificationShown(), "Enviando la clave...");  // sent only once the answer says so
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(NotificationShown(),
            "Se ha enviado a tu e-mail\nuna clave para completar tu registro.\nPor favor, "
            "revisa en correos no deseados");
  EXPECT_EQ(Label(M::kSendCodeButtonName).color.a, M::kDimmedAlpha);
  // Dimmed only as a hint: the button must still work, so that the player can ask for another
  // code.
  EXPECT_TRUE(ButtonNamed(M::kSendCodeButtonName).interactable);
  Press(M::kSendCodeButtonName);
  const std::string lastCode = Profile().registrationCode;
  ASSERT_TRUE(PumpUntilAnswered());
  // Fatal, because the entries are indexed below.
  ASSERT_EQ(server.ReceivedCount(), 2u);
  for (const std::string& code : {firstCode, lastCode}) {
    ASSERT_EQ(code.size(), 6u);
    for (char character : code) EXPECT_NE(kCodeAlphabet.find(character), std::string::npos);
  }
  EXPECT_NE(firstCode, lastCode);
  const auto received = server.received();
  EXPECT_EQ(received[0].target, "/truco/api/Services/SendCode");
  // The whole body is compared, so field names, their order and the capitals of the e-mail as
  // typed are all fixed.
  EXPECT_EQ(received[0].body,
            R"({"UserEmail":"Juan.Perez@correo.com","Code":")" + firstCode + R"("})");
  EXPECT_EQ(received[1].body,
            R"({"UserEmail":"Juan.Perez@correo.com","Code":")" + lastCode + R"("})");

  Press(M::kSignUpButtonName);  // accepts the privacy policy

  // An e-mail changed after the code was sent is not checked again at submission, and the code
  // typed (not one the client made) goes inside CreateUser for the backend to judge.
  const std::string typedCode = "Tp3Cd9";
  Field(M::kRegistrationEmailFieldName).SetText("juan@otro.com");
  Field(M::kCodeFieldName).SetText(typedCode);
  // Holding the answer keeps the request waiting, so the loading screen and the blocked button can
  // be observed.
  server.Hold();
  Press(M::kSignUpButtonName);
  EXPECT_TRUE(Screen().LoadingScreenShown());
  EXPECT_EQ(LoadingShown(), "Enviando información\nal servidor...");
  EXPECT_FALSE(ButtonNamed(M::kSignUpButtonName).interactable);
  // Submitting stores the form, e-mail included, before any answer arrives. Going back from a
  // half-filled form leaves the stored e-mail alone.
  EXPECT_EQ(rt().settings().GetString("mail"), "juan@otro.com");
  EXPECT_EQ(rt().settings().GetString("registrationCode"), typedCode);
  EXPECT_EQ(rt().settings().GetString("realName"), "Perez, Juan");
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 3u);
  EXPECT_EQ(server.received()[2].target, "/truco/api/Services/CreateUser");
  // Looks only for the code's own pair, because CreateUser carries the other account data as well.
  EXPECT_NE(server.received()[2].body.find(R"("ActivationCode":")" + typedCode + "\""),
            std::string::npos);
}

}  // namespace
}  // namespace truco::profile::testing
