// The profile screen ("Menu_Profile"): the casual-match settings kept in the profile (avatar,
// nick, points per match, flor), logging the device in to and out of a backend account, and the
// registration panel that creates an account (after an activation code sent by e-mail) or edits
// the personal data of the logged-in one. Backend work goes through PlayerController, which
// reports back through StatusText, RegistrationNotificationText, LoadingScreenText and the
// loading screen. Leaving returns to "Menu_Main".
//
// The screen's two states follow the profile's `authenticated`: logged out ("INGRESAR",
// "RECUPERAR\nCONTRASEÑA", register button shown, registration creates an account) and logged
// in ("SALIR", "EDITAR\nINFORMACIÓN", register button hidden, registration edits the account
// with e-mail, code and password locked). The logged-out sign-up button has two steps, told
// apart by its label's font size: 13 while the privacy policy is still to be accepted, 15 once
// it is (and always when logged in).
//
// Scene objects, found by tag when the screen wakes: the profile panel "Profile_Menu", the
// registration panel "Player", the cover under "Finish", the flor mark under "Toggle". The
// controls are found by the object names of the k*Name constants below; a button's label is
// the first text under it.
//
// Sections of the source: waking and opening; the every-frame save look; small settings; save;
// log in and out; recovery and register; return; the two refreshes; send code; sign up; the
// message operations.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profile/PlayerProfile.h"
#include "profile/PlayerProfileObjects.h"
#include "profile/RegistrationChecks.h"
#include "runtime/Components.h"

namespace truco::profile {

class MenuProfileManager : public runtime::ComponentOf<MenuProfileManager, runtime::Behaviour> {
 public:
  static constexpr std::string_view kTypeName = "MenuProfileManager";
  static constexpr const char* kSceneName = "Menu_Profile";
  std::string_view TypeName() const override { return kTypeName; }

  static constexpr float kUncoverSeconds = 0.5f;
  static constexpr float kLeaveSeconds = 0.35f;
  static constexpr float kTextFadeSeconds = 0.5f;
  static constexpr float kDimmedAlpha = 0.5f;
  static constexpr float kLockedFieldAlpha = 0.6f;
  static constexpr float kPrivacyStepFontSize = 13;
  static constexpr float kRegisterStepFontSize = 15;
  static constexpr const char* kNextScene = "Menu_Main";
  static constexpr const char* kNoProvince = "Seleccionar Provincia";
  static constexpr const char* kCodeSentText =
      "Se ha enviado a tu e-mail\nuna clave para completar tu registro.\nPor favor, revisa en "
      "correos no deseados";
  static constexpr const char* kSendingCodeText = "Enviando la clave...";
  static constexpr const char* kEmptyNickText = "El nick no puede quedar vacío";

  // Object names of the controls.
  static constexpr const char* kAvatarButtonName = "Boton_Avatar";
  static constexpr const char* kNickFieldName = "Campo_Nick";
  static constexpr const char* kPointsButtonName = "Boton_Puntos";
  static constexpr const char* kFlorButtonName = "Boton_Flor";
  static constexpr const char* kEmailFieldName = "Campo_Email";
  static constexpr const char* kPasswordFieldName = "Campo_Contrasena";
  static constexpr const char* kLogInButtonName = "Boton_Ingresar";
  static constexpr const char* kRecoveryButtonName = "Boton_Recuperar";
  static constexpr const char* kRegisterButtonName = "Boton_Registrarse";
  static constexpr const char* kSaveButtonName = "Boton_Guardar";
  static constexpr const char* kStatusTextName = "Texto_Estado";
  static constexpr const char* kFirstNameFieldName = "Campo_Nombre";
  static constexpr const char* kSurnameFieldName = "Campo_Apellido";
  static constexpr const char* kDniFieldName = "Campo_DNI";
  static constexpr const char* kDayFieldName = "Campo_Dia";
  static constexpr const char* kMonthFieldName = "Campo_Mes";
  static constexpr const char* kYearFieldName = "Campo_Anio";
  static constexpr const char* kCityFieldName = "Campo_Ciudad";
  static constexpr const char* kPhoneFieldName = "Campo_Telefono";
  static constexpr const char* kRegistrationEmailFieldName = "Campo_Email_Registro";
  static constexpr const char* kCodeFieldName = "Campo_Clave";
  static constexpr const char* kRegistrationPasswordFieldName = "Campo_Contrasena_Registro";
  static constexpr const char* kProvinceDropdownName = "Desplegable_Provincia";
  static constexpr const char* kSendCodeButtonName = "Boton_Enviar_Clave";
  static constexpr const char* kSignUpButtonName = "Boton_Registrar";
  static constexpr const char* kNotificationTextName = "Texto_Notificacion";
  static constexpr const char* kLoadingScreenName = "Pantalla_Carga";
  static constexpr const char* kLoadingTextName = "Texto_Carga";
  static constexpr const char* kAudioName = "Audio_Perfil";

  // Designer content.
  std::string clipButtonIn = "button_click";
  std::string clipButtonOut = "menu_exit";
  std::string saveButtonNormalStateSprite = "table/button_normal";
  std::string registrationButtonNormalStateSprite = "table/button_normal";

  // Screen-local state, copied from the profile and the profile objects when the screen starts
  // and written back only by the save button.
  std::vector<std::string> _avatar;
  int32_t _avatarIndx = 0;
  std::string _playerNick;
  std::vector<int32_t> _maxPoints;
  int32_t _pointsIndx = 0;
  int32_t _flor = 0;
  std::vector<std::string> _realName;
  runtime::Color buttonColor;

  PlayerProfile* playerProfile = nullptr;

  // Where "today" comes from for the age checks (default: the device's local date).
  std::function<CivilDate()> today = LocalToday;

  void BindMethods() override;
  void Awake() override;
  void Start() override;
  // The save button's look, and Escape (the phone's back key): an open list closes first, then
  // the registration panel, then the screen is left as with the return button. Nothing while a
  // request is waiting on the loading screen.
  void Update() override;

  // Handlers bound to the controls.
  void ButtonSave();
  void ButtonLinkToPrivacyPolicy();
  void ButtonNextAvatar();
  void ButtonLogInLogOut();
  void ButtonRecoveryPassword();
  void ButtonToggleFlowerSwap();
  void ButtonMaxPoints();
  void ButtonRegister();
  void ButtonReturn();
  void ButtonSignInAndUpdateUser();
  void ButtonSendAgainCode();
  // The nick field was left: an empty one is refused with a message.
  void NickEdited();

  // Operations used by PlayerController and the handlers.
  void StatusText(const std::string& text);
  void RegistrationNotificationText(const std::string& text);
  void LoadingScreenText(const std::string& text);
  // Hides `previous` when one is given, then shows the loading screen.
  void EnableLoadingScreen(runtime::GameObject* previous = nullptr);
  // Waits `timer` seconds, plays the "out" click and hides the loading screen.
  Routine DisableLoadingScreen(float timer);
  void EnableButtonLogInLogOut();
  void UpdateUI();
  void UpdateRegistrationMenu();
  static bool IsValidEmail(const std::string& emailAddress) {
    return profile::IsValidEmail(emailAddress);
  }

  // What the screen shows, for PlayerController and tests.
  bool IsLoggedIn() const { return playerProfile != nullptr && playerProfile->authenticated != 0; }
  bool RegistrationPanelShown() const;
  bool LoadingScreenShown() const;

 private:
  struct Controls {
    runtime::GameObject* profilePanel = nullptr;
    runtime::GameObject* registrationPanel = nullptr;
    runtime::Picture* exitMenuImage = nullptr;
    runtime::GameObject* florMark = nullptr;
    runtime::SoundSource* audio = nullptr;

    runtime::Button* avatarButton = nullptr;
    runtime::InputField* nick = nullptr;
    runtime::Button* pointsButton = nullptr;
    runtime::InputField* email = nullptr;
    runtime::InputField* password = nullptr;
    runtime::Button* logInButton = nullptr;
    runtime::Button* recoveryButton = nullptr;
    runtime::Button* registerButton = nullptr;
    runtime::Button* saveButton = nullptr;
    runtime::Text* statusText = nullptr;

    runtime::InputField* firstName = nullptr;
    runtime::InputField* surname = nullptr;
    runtime::InputField* dni = nullptr;
    runtime::InputField* day = nullptr;
    runtime::InputField* month = nullptr;
    runtime::InputField* year = nullptr;
    runtime::InputField* city = nullptr;
    runtime::InputField* phone = nullptr;
    runtime::InputField* registrationEmail = nullptr;
    runtime::InputField* code = nullptr;
    runtime::InputField* registrationPassword = nullptr;
    runtime::Dropdown* province = nullptr;
    runtime::Button* sendCodeButton = nullptr;
    runtime::Button* signUpButton = nullptr;
    runtime::Text* notificationText = nullptr;

    runtime::GameObject* loadingScreen = nullptr;
    runtime::Text* loadingText = nullptr;
  };

  void PlayIn() const;
  void PlayOut() const;
  void Leave();
  void CopySettingsIntoProfile();
  void ShowAvatar(int32_t index);
  void ShowPoints();
  void SetButtonText(runtime::Button* button, const std::string& text) const;
  void SetButtonDimmed(runtime::Button* button, bool dimmed) const;
  void SetFieldLocked(runtime::InputField* field, bool locked) const;
  void FadeInMessage(runtime::Text* text, const std::string& message, RoutineRunner::Id& fading);
  static std::string FieldText(const runtime::InputField* field);
  static void SetFieldText(runtime::InputField* field, std::string text);
  RegistrationForm ReadForm() const;
  void KeepTypedRegistration();
  runtime::Text* LabelOf(const runtime::Button* button) const;

  Controls ui_;
  bool leaving_ = false;  // the cover is closing over the screen
  RoutineRunner::Id statusFade_ = 0;
  RoutineRunner::Id notificationFade_ = 0;
  RoutineRunner::Id loadingFade_ = 0;
};

void RegisterMenuProfile();

}  // namespace truco::profile
