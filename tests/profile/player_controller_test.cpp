// The account operations through the profile screen against a loopback HTTP server answering
// each documented status: the texts shown, what is stored, `authenticated`, the request bodies,
// and the loading screen taken away 3 or 5 seconds after the answer.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ProfileScreenFixture.h"
#include "services/DateTime.h"

namespace truco::profile::testing {
namespace {

// Drives log-in, account creation and profile editing from the screen's own fields and buttons to
// the HTTP request and back, then checks the texts, the stored settings, the request bodies and
// the timing. In the table-driven tests the answer is set first, the server is held while the
// sending state is checked, then released, and the scheduler is pumped until the answer is
// handled. Pumping does not move the game clock, so the Advance calls that follow measure time
// from the answer. Expected bodies and canned answers share the same helpers, which keeps both
// sides on the same account data.
constexpr const char* kPassword = "m1-Clave-Secreta";
constexpr const char* kSending = "Enviando información\nal servidor...";

// The same day that FillRegistration types as 10, 5 and 1990, so this one value serves both the
// answers and the expected creation request.
int64_t BirthTicks() {
  return Model::DateTime::FromCivil(1990, 5, 10)->TicksValue();
}

std::string UserJson(int id) {
  return R"({"User":{"Id":)" + std::to_string(id) +
         R"(,"Email":"juan@correo.com","Password":"","Name":"Perez, Juan","DNI":30123456,)"
         R"("ContactInformation":{"Id":7,"Country":"Argentina","Province":"Santa Fe",)"
         R"("City":"Rosario","Street":"","AddressNumber":0,"PhoneNumber":"3415551234"},)"
         R"("BirthDate":)" +
         std::to_string(BirthTicks()) +
         R"(,"Gender":"","IsActive":true,"ActivationCode":"","Nick":"Juan,  el  Pibe",)"
         R"("Avatar":3,"CantPlayedGames":4,"CantVictories":2}})";
}

// A test name from a case's description.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // Test names take only letters, digits and underscores and must be unique in a suite, so
  // descriptions have to stay different after the replacement: "unknown e-mail" becomes
  // "unknown_e_mail".
  std::string name = info.param.what;
  for (char& character : name) {
    // isalnum is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
  }
  return name;
}

// Adds the typing sequences and the checks made after an answer to the screen fixture. The
// parameterized suites derive from it, so each table row runs with its own server, data folder and
// screen.
class AccountOperationsTest : public ProfileScreenTest {
 protected:
  // The loading screen is still up just before `seconds` after the answer and gone just after,
  // with the "out" click.
  void ExpectLoadingScreenGoesAfter(double seconds) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Screen().LoadingScreenShown());
    // For 3 seconds the checks fall at 2.95 and 3.05. The gap of 0.1 is five frames of 0.02,
    // enough to absorb the rounding of a delay to whole frames.
    headless->Advance(seconds - 0.05);
    EXPECT_TRUE(Screen().LoadingScreenShown()) << seconds;
    // Counted while the screen is still up, so the "menu_exit" found below is a new sound and not
    // one left from an earlier click.
    const size_t sounds = rt().playedSounds().size();
    headless->Advance(0.1);
    EXPECT_FALSE(Screen().LoadingScreenShown()) << seconds;
    ASSERT_GT(rt().playedSounds().size(), sounds);
    EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
  }

  // Looks through the raw bytes of the settings files and through the lines logged since the
  // fixture was built. The credential store is not searched, because account creation does keep
  // the password there.
  void ExpectPasswordNowhereButTheRequest() {
    EXPECT_EQ(SettingsFileBytes().find(kPassword), std::string::npos);
    for (const std::string& line : logs.lines()) {
      EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
  }

  // Needs the screen uncovered, since it works by clicks, and the answer already set. It returns
  // once the button is pressed; the caller pumps for the answer.
  void LogIn(const std::string& email) {
    TypeInto(M::kEmailFieldName, email);
    TypeInto(M::kPasswordFieldName, kPassword);
    Press(M::kLogInButtonName);
  }

  // Leaves the form one press away from sending: the next press of the sign-up button makes the
  // request. The code is put straight into the profile, so no request for a code is made and
  // CreateUser stays the only one the server receives.
  void FillRegistration() {
    Press(M::kRegisterButtonName);
    Press(M::kSignUpButtonName);  // the privacy step
    Field(M::kFirstNameFieldName).SetText("Juan");
    Field(M::kSurnameFieldName).SetText("Perez");
    Field(M::kDniFieldName).SetText("30123456");
    Field(M::kDayFieldName).SetText("10");
    Field(M::kMonthFieldName).SetText("5");
    Field(M::kYearFieldName).SetText("1990");
    Field(M::kCityFieldName).SetText("Rosario");
    Field(M::kPhoneFieldName).SetText("3415551234");
    Field(M::kRegistrationEmailFieldName).SetText("Juan@Correo.com");
    Field(M::kRegistrationPasswordFieldName).SetText(kPassword);
    // Entry 21 has to be Santa Fe, the province expected in the request body.
    Get<runtime::Dropdown>(M::kProvinceDropdownName).SetValue(21);
    Profile().registrationCode = "Xy12Zw";
    Field(M::kCodeFieldName).SetText("Xy12Zw");
  }
};

// --- Log-in -----------------------------------------------------------------------------------

struct LoginCase {
  const char* what;
  // Status of the HTTP reply itself. The backend's own code travels inside the body, so a wrong
  // password arrives as 200 with 607 within.
  int httpStatus;
  std::string body;  // empty: the server is stopped before the request
  const char* statusText;
  const char* loadingText;
  // 3 after a success or a verdict on the credentials, 5 after the other failures.
  double finishSeconds;
  int authenticated;
};

class LoginAnswerTest : public AccountOperationsTest,
                        public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginAnswerTest, ShowsItsTextsStoresAndTakesTheLoadingScreenAway) {
  const LoginCase& test = GetParam();
  if (!test.body.empty()) server.SetAnswer("Login", test.httpStatus, test.body);
  Open();
  // The screen got the server's address in SetUp, so the request still goes to a real port, where
  // nobody listens any more.
  if (test.body.empty()) server.Stop();
  // The answer waits until the screen has been seen while sending: on the loopback it could
  // otherwise be handled within the press's own frame. A refused connection cannot be held, so
  // without a server the sending texts may already be gone.
  server.Hold();
  LogIn("Juan@Correo.com");
  if (!test.body.empty()) {
    EXPECT_EQ(StatusShown(), kSending);
    EXPECT_EQ(LoadingShown(), kSending);
    EXPECT_TRUE(Screen().LoadingScreenShown());
    EXPECT_FALSE(ButtonNamed(M::kLogInButtonName).interactable);
  }
  // Must come before the pump: a held answer keeps its request in flight, and the pump would give
  // up after its 10 seconds.
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());

  EXPECT_EQ(StatusShown(), test.statusText);
  EXPECT_EQ(LoadingShown(), test.loadingText);
  // The default of -1 makes a missing key fail in both kinds of row, those expecting 0 and those
  // expecting 1.
  EXPECT_EQ(rt().settings().GetInt("authenticated", -1), test.authenticated);
  EXPECT_TRUE(ButtonNamed(M::kLogInButtonName).interactable);
  EXPECT_EQ(Label(M::kLogInButtonName).text, test.authenticated ? "SALIR" : "INGRESAR");
  ExpectLoadingScreenGoesAfter(test.finishSeconds);
  ExpectPasswordNowhereButTheRequest();
  if (!test.body.empty()) {
    ASSERT_EQ(server.ReceivedCount(), 1u);
    EXPECT_EQ(server.received()[0].target, "/truco/api/Services/Login");
    EXPECT_EQ(server.received()[0].body,
              std::string(R"({"UserEmail":"juan@correo.com","Password":")") + kPassword + "\"}");
  }
}

// The failures fall into three groups. Codes 607 and 600 are verdicts on the data and have their
// own texts. A readable answer without a user, or with an unmapped code, shows that code in
// brackets. An HTTP error, a body that is not JSON and a refused connection all read as a
// connection problem. Id 0 stands apart: the code is 200, yet the log-in fails and nothing is
// authenticated.
const LoginCase kLoginCases[] = {
    {"wrong password", 200, StatusBody(607, "AUTH_ERROR", "null"),
     "La contraseña ingresada\nes incorrecta", "La contraseña ingresada\nes incorrecta", 3, 0},
    {"unknown e-mail", 200, StatusBody(600, "INVALID_EMAIL", ""), "Los datos son incorrectos",
     "Los datos son incorrectos", 3, 0},
    {"a user", 200, StatusBody(200, "OK", UserJson(42)), "¡Hola nuevamente,\nPerez!",
     "¡Hola nuevamente,\nPerez!", 3, 1},
    {"a user with Id 0", 200, StatusBody(200, "OK", UserJson(0)),
     "Error al ingresar\nIntente más tarde", "Error al ingresar\nIntente más tarde", 5, 0},
    {"no payload", 200, StatusBody(200, "OK", ""), "Error con servidor\n(200)",
     "Error con servidor\n(200)", 5, 0},
    {"a payload without a user", 200, StatusBody(200, "OK", R"({"User":null})"),
     "Error con servidor\n(200)", "Error con servidor\n(200)", 5, 0},
    {"another backend code", 200, StatusBody(603, "UNKNOWN_ERROR", ""), "Error con servidor\n(603)",
     "Error con servidor\n(603)", 5, 0},
    {"an HTTP error status", 500, "oops", "Comprueba tu\nconexión a internet",
     "Comprueba tu\nconexión a internet", 5, 0},
    {"an answer that is not JSON", 200, "<html>", "Comprueba tu\nconexión a internet",
     "Comprueba tu\nconexión a internet", 5, 0},
    {"no server", 0, "", "Comprueba tu\nconexión a internet", "Comprueba tu\nconexión a internet",
     5, 0},
};

INSTANTIATE_TEST_SUITE_P(Statuses, LoginAnswerTest, ::testing::ValuesIn(kLoginCases),
                         CaseName<LoginCase>);

TEST_F(AccountOperationsTest, ASuccessfulLogInCopiesTheAccountIntoTheProfile) {
  server.SetAnswer("Login", 200, StatusBody(200, "OK", UserJson(42)));
  Open();
  LogIn("juan@correo.com");
  ASSERT_TRUE(PumpUntilAnswered());
  runtime::Settings& stored = rt().settings();
  EXPECT_EQ(stored.GetString("mail"), "juan@correo.com");
  EXPECT_EQ(stored.GetString("realName"), "Perez, Juan");
  EXPECT_EQ(stored.GetString("playerNick"), "Juan el Pibe");  // cleaned by the save
  EXPECT_EQ(stored.GetInt("avatarIndx"), 3);
  EXPECT_EQ(stored.GetInt("DNI"), 30123456);
  EXPECT_EQ(stored.GetInt("birthDateDay"), 10);
  EXPECT_EQ(stored.GetInt("birthDateMonth"), 5);
  EXPECT_EQ(stored.GetInt("birthDateYear"), 1990);
  EXPECT_EQ(stored.GetString("province"), "Santa Fe");
  EXPECT_EQ(stored.GetString("city"), "Rosario");
  EXPECT_EQ(stored.GetString("phoneNumber"), "3415551234");
  // The log-in request carries no Id, so 42 can only have come from the answer.
  EXPECT_EQ(PlayerController::Instance()->Player.Id, 42);
  // The screen shows the account.
  EXPECT_EQ(Field(M::kNickFieldName).text, "Juan el Pibe");
  EXPECT_EQ(Field(M::kEmailFieldName).text, "juan@correo.com");
  EXPECT_EQ(Get<runtime::Picture>(M::kAvatarButtonName).sprite, Screen()._avatar[3]);
  EXPECT_FALSE(Shown(M::kRegisterButtonName));
  // Once logged in, this button no longer recovers a password but opens the registration panel for
  // editing.
  EXPECT_EQ(Label(M::kRecoveryButtonName).text, "EDITAR\nINFORMACIÓN");
}

// The log-in is refused with 607, so no account data comes back and the values read at the end are
// the defaults left by the clearing. The new address is not stored either: mail returns to its
// placeholder.
TEST_F(AccountOperationsTest, LoggingInWithAnotherEmailClearsTheStoredRegistrationFirst) {
  server.SetAnswer("Login", 200, StatusBody(607, "AUTH_ERROR", ""));
  PlayerProfile& profile = Profile();
  profile.mail = "viejo@correo.com";
  profile.realName = "Viejo, Usuario";
  profile.DNI = 20111222;
  profile.city = "Salta";
  // Stored before the screen opens, so the log-in meets an account saved under another address.
  profile.SaveAuthenticationData();
  Open();
  LogIn("nuevo@correo.com");
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(StatusShown(), "La contraseña ingresada\nes incorrecta");
  EXPECT_EQ(rt().settings().GetString("realName"), "Apellido, Nombre");
  EXPECT_EQ(rt().settings().GetInt("DNI"), -1);
  EXPECT_EQ(rt().settings().GetString("city"), "Ciudad");
  EXPECT_EQ(rt().settings().GetString("mail"), "e-mail");
}

TEST_F(AccountOperationsTest, LoggingInAgainWithTheStoredEmailKeepsTheRegistration) {
  server.SetAnswer("Login", 200, StatusBody(607, "AUTH_ERROR", ""));
  PlayerProfile& profile = Profile();
  profile.mail = "juan@correo.com";
  profile.realName = "Perez, Juan";
  profile.SaveAuthenticationData();
  Open();
  LogIn("JUAN@correo.com");
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(rt().settings().GetString("realName"), "Perez, Juan");
}

// --- Account creation -------------------------------------------------------------------------

struct CreateCase {
  const char* what;
  std::string body;  // empty: no server
  // Expected both in the registration panel's notification and on the loading screen.
  const char* text;
  int authenticated;
};

class CreateUserAnswerTest : public AccountOperationsTest,
                             public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateUserAnswerTest, ShowsItsTextOnTheRegistrationPanel) {
  const CreateCase& test = GetParam();
  if (!test.body.empty()) server.SetAnswer("CreateUser", 200, test.body);
  Open();
  if (test.body.empty()) server.Stop();
  server.Hold();  // as in the log-in: the sending text is seen before the answer is handled
  FillRegistration();
  // The second press of this button: the first, inside FillRegistration, only passed the privacy
  // step.
  Press(M::kSignUpButtonName);
  if (!test.body.empty()) {
    EXPECT_EQ(LoadingShown(), kSending);
  }
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(NotificationShown(), test.text);
  EXPECT_EQ(LoadingShown(), test.text);
  EXPECT_EQ(rt().settings().GetInt("authenticated", -1), test.authenticated);
  // What was typed stays in the profile whatever the answer.
  EXPECT_EQ(rt().settings().GetString("realName"), "Perez, Juan");
  EXPECT_EQ(rt().settings().GetString("mail"), "Juan@Correo.com");
  // An absent credential turns into an empty string, so the check fails with a readable message.
  EXPECT_EQ(rt().credentials().Load(PlayerProfile::kPasswordKey).value_or(""), kPassword);
  // 5 seconds whatever the answer, where a successful log-in takes 3.
  ExpectLoadingScreenGoesAfter(5);
  ExpectPasswordNowhereButTheRequest();
  // Both panels refreshed: the sign-up button usable again.
  EXPECT_TRUE(ButtonNamed(M::kSignUpButtonName).interactable);
  EXPECT_EQ(Label(M::kLogInButtonName).text, test.authenticated ? "SALIR" : "INGRESAR");
}

// Without a server the text carries -1 in brackets, in the same form as any unmapped code, and not
// the connection text that log-in shows. The welcome uses the first name out of "Perez, Juan",
// while the log-in greeting uses the surname.
const CreateCase kCreateCases[] = {
    {"created", StatusBody(200, "OK", UserJson(77)), "¡Te damos la bienvenida,\nJuan!", 1},
    {"already registered", StatusBody(608, "USER_ALREADY_EXIST", ""),
     "El e-mail ingresado ya se encuentra registrado", 0},
    {"wrong code", StatusBody(606, "NOT_ALLOWED", ""), "La clave ingresada es incorrecta", 0},
    {"expired code", StatusBody(604, "OUT_OF_TIME", ""),
     "La clave ingresada venció.\nPedí una clave nueva", 0},
    {"no user", StatusBody(200, "OK", R"({"User":null})"), "Error con servidor\n(200)", 0},
    {"another code", StatusBody(609, "EMAIL_ERROR", ""), "Error con servidor\n(609)", 0},
    {"no server", "", "Error con servidor\n(-1)", 0},
};

INSTANTIATE_TEST_SUITE_P(Statuses, CreateUserAnswerTest, ::testing::ValuesIn(kCreateCases),
                         CaseName<CreateCase>);

TEST_F(AccountOperationsTest, AccountCreationSendsTheProfileWithPasswordCodeAndBirthTicks) {
  server.SetAnswer("CreateUser", 200, StatusBody(200, "OK", UserJson(77)));
  Open();
  FillRegistration();
  Press(M::kSignUpButtonName);
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 1u);
  EXPECT_EQ(server.received()[0].target, "/truco/api/Services/CreateUser");
  // The whole body is compared, so member order and defaults count too. No nick or avatar is set
  // in this test: "Nuevo Nick" and 0 are what an untouched profile sends.
  const std::string expected =
      R"({"User":{"Id":0,"Email":"Juan@Correo.com","Password":")" + std::string(kPassword) +
      R"(","Name":"Perez, Juan","DNI":30123456,"ContactInformation":{"Id":0,"Country":"",)"
      R"("Province":"Santa Fe","City":"Rosario","Street":"","AddressNumber":0,)"
      R"("PhoneNumber":"3415551234"},"BirthDate":)" +
      std::to_string(BirthTicks()) +
      R"(,"Gender":"","IsActive":true,"ActivationCode":"Xy12Zw","Nick":"Nuevo Nick",)"
      R"("Avatar":0,"CantPlayedGames":0,"CantVictories":0}})";
  EXPECT_EQ(server.received()[0].body, expected);
  // The account kept in memory holds no password.
  EXPECT_EQ(PlayerController::Instance()->Player.Password, "");
}

// --- Editing ----------------------------------------------------------------------------------

struct EditCase {
  const char* what;
  std::string body;  // empty: no server
  const char* text;
  // True when the answer takes the player on to Menu_Main; otherwise the profile screen stays.
  bool leaves;
};

class EditUserAnswerTest : public AccountOperationsTest,
                           public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditUserAnswerTest, SavingTheProfileSendsTheEditAndShowsTheAnswer) {
  const EditCase& test = GetParam();
  if (!test.body.empty()) server.SetAnswer("EditUser", 200, test.body);
  LogInProfile();
  Open();
  if (test.body.empty()) server.Stop();
  // Differs from the stored "Anita", so there is a change to save, and its doubled space shows the
  // cleaning: it is stored as "Ana Banana".
  Field(M::kNickFieldName).SetText("Ana  Banana");
  headless->Step();  // the save button's look follows the change
  server.Hold();     // as in the log-in
  Press(M::kSaveButtonName);
  // The profile is saved before the request, whatever the answer.
  EXPECT_EQ(rt().settings().GetString("playerNick"), "Ana Banana");
  if (!test.body.empty()) {
    EXPECT_EQ(LoadingShown(), "Enviando los cambios\nal servidor...");
  }
  server.Release();
  ASSERT_TRUE(PumpUntilAnswered());
  EXPECT_EQ(StatusShown(), test.text);
  if (test.leaves) {
    // By now the scene change may be still pending or already done, so either is accepted.
    headless->Advance(0.4);
    EXPECT_TRUE(rt().HasPendingSceneLoad() || rt().sceneName() == "Menu_Main");
    return;
  }
  // After a failed edit the exit sound is due 3 seconds after the answer, so it is counted at 2.9
  // and must have played by 3.1. A lost connection takes 3 here as well, not the 5 of a log-in.
  headless->Advance(2.9);
  EXPECT_EQ(rt().sceneName(), M::kSceneName);
  EXPECT_FALSE(rt().HasPendingSceneLoad());
  const size_t sounds = rt().playedSounds().size();
  headless->Advance(0.2);
  ASSERT_GT(rt().playedSounds().size(), sounds);
  EXPECT_EQ(rt().playedSounds().back(), "menu_exit");
}

// Code 200 alone is not enough: without a payload the edit counts as failed and the screen stays.
const EditCase kEditCases[] = {
    {"updated", StatusBody(200, "OK", UserJson(42)), "¡Perfil actualizado!", true},
    {"no payload", StatusBody(200, "OK", ""), "Error con servidor (200)\nIntente más tarde", false},
    {"another code", StatusBody(605, "BROKEN_TOURNAMENT", ""),
     "Error con servidor (605)\nIntente más tarde", false},
    {"no server", "", "Comprueba tu\nconexión a internet", false},
};

INSTANTIATE_TEST_SUITE_P(Statuses, EditUserAnswerTest, ::testing::ValuesIn(kEditCases),
                         CaseName<EditCase>);

TEST_F(AccountOperationsTest, EditFromTheRegistrationPanelSendsTheUserWithoutBirthDateOrSecrets) {
  server.SetAnswer("EditUser", 200, StatusBody(200, "OK", UserJson(42)));
  LogInProfile();
  // Both secrets are put into the profile first, so the empty strings found in the body show that
  // the edit leaves them out, not that there was nothing to send.
  Profile().registrationPassword = kPassword;
  Profile().registrationCode = "Qw12Er";
  Profile().SaveAuthenticationData();
  Open();
  Press(M::kRecoveryButtonName);
  ASSERT_TRUE(Screen().RegistrationPanelShown());
  Field(M::kCityFieldName).SetText("Río Cuarto");
  Press(M::kSignUpButtonName);  // "ACTUALIZAR": no privacy step, no code asked
  // The answer's city is Rosario, so this value can only come from the field.
  EXPECT_EQ(rt().settings().GetString("city"), "Río Cuarto");
  ASSERT_TRUE(PumpUntilAnswered());
  ASSERT_EQ(server.ReceivedCount(), 1u);
  const std::string body = server.received()[0].body;
  EXPECT_EQ(server.received()[0].target, "/truco/api/Services/EditUser");
  // The profile does hold a birth date, 3/9/1985, so the missing member is the edit request's own
  // doing.
  EXPECT_EQ(body.find("BirthDate"), std::string::npos);
  EXPECT_NE(body.find(R"("Password":"",)"), std::string::npos);
  EXPECT_NE(body.find(R"("ActivationCode":"",)"), std::string::npos);
  EXPECT_NE(body.find(R"("IsActive":false)"), std::string::npos);
  EXPECT_NE(body.find(R"("City":"Río Cuarto")"), std::string::npos);
  EXPECT_NE(body.find(R"("Email":"ana@correo.com")"), std::string::npos);
  // The answer returns to the profile panel, which stays.
  EXPECT_EQ(StatusShown(), "¡Perfil actualizado!");
  EXPECT_FALSE(Screen().RegistrationPanelShown());
  // One second is well past the 0.4 within which a save from the profile panel would have started
  // to leave for Menu_Main.
  headless->Advance(1);
  EXPECT_EQ(rt().sceneName(), M::kSceneName);
  EXPECT_FALSE(rt().HasPendingSceneLoad());
}

}  // namespace
}  // namespace truco::profile::testing
