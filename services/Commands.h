// The backend's operations as the client knows them: one command type per operation, with its
// route and verb, its fields (in the order they travel) and the payload type of its answer.
// Text fields hold no value until set; a route placeholder whose field holds no value stays in
// the route as it is, and in a JSON body an unset text is "".
//
// The first six commands live in the global namespace, the others in Services::Commands; they
// are alike in every other respect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "services/DTOs.h"
#include "services/Model.h"
#include "services/Payloads.h"
#include "tools/rest/Record.h"

// Carries the new user as one nested value, so the visitor meets a single name, "User", and is
// handed the whole DTO.
struct CreateUserCommand : Tools::REST::Commands::ICommand<UserPayload> {
  // Static and constexpr, so code that knows only the command's type can read route and verb
  // without an instance; the commands below follow the same pattern.
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "CreateUser", Tools::REST::Commands::RestAttribute::POST};

  Model::DTOs::PlayerUserDTO User;

  // Gives a blank command whose fields can be filled in afterwards, for instance by a visitor that
  // assigns.
  CreateUserCommand() = default;
  // Takes the user by value and moves it in, so a caller passing a temporary hands it over without
  // a copy. The explicit keeps a bare DTO from turning into a command unnoticed.
  explicit CreateUserCommand(Model::DTOs::PlayerUserDTO user) : User(std::move(user)) {}

  // One field list serves reading and writing: Self deduces to a const command for a visitor that
  // reads and to a mutable one for a visitor that assigns. A member left out here still compiles
  // but stays unseen by every visitor.
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("User", self.User);
  }
};

// Carries a Model::PlayerUser where CreateUserCommand carries a PlayerUserDTO, so the two are not
// interchangeable although both call the field "User" and answer with UserPayload.
struct EditUserCommand : Tools::REST::Commands::ICommand<UserPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "EditUser", Tools::REST::Commands::RestAttribute::POST};

  Model::PlayerUser User;

  EditUserCommand() = default;
  explicit EditUserCommand(Model::PlayerUser user) : User(std::move(user)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("User", self.User);
  }
};

// Its only field belongs to the route, so the placeholder and the name given to the visitor must
// stay the same. With UserEmail set to "x" the route reads GetAvailableTournaments/x.
struct GetAvailableTournamentsCommand : Tools::REST::Commands::ICommand<TournamentsPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "GetAvailableTournaments/{UserEmail}", Tools::REST::Commands::RestAttribute::GET};

  // The optional keeps "never set" apart from "set to an empty text", a difference that a plain
  // string would lose.
  std::optional<std::string> UserEmail;

  GetAvailableTournamentsCommand() = default;
  // A command built this way holds a value even when userEmail is empty; the default constructor
  // leaves the field unset.
  explicit GetAvailableTournamentsCommand(std::string userEmail)
      : UserEmail(std::move(userEmail)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
  }
};

// Takes the same input as GetAvailableTournamentsCommand; the route and the answer's type tell
// them apart.
struct GetPlayerStatesCommand
    : Tools::REST::Commands::ICommand<Services::Response_Payloads::PlayerStatesPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "GetPlayerStates/{UserEmail}", Tools::REST::Commands::RestAttribute::GET};

  std::optional<std::string> UserEmail;

  GetPlayerStatesCommand() = default;
  explicit GetPlayerStatesCommand(std::string userEmail) : UserEmail(std::move(userEmail)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
  }
};

// A POST in spite of its name: the route has no placeholder, so tournament and email have to
// travel in the body.
struct GetUrlCommand : Tools::REST::Commands::ICommand<UrlPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "GetUrl", Tools::REST::Commands::RestAttribute::POST};

  // Integers have no unset state here: a tournament that was not filled in is visited as 0, just
  // like one set to 0.
  int32_t TournamentId = 0;
  std::optional<std::string> UserEmail;

  GetUrlCommand() = default;
  GetUrlCommand(int32_t tournamentId, std::string userEmail)
      : TournamentId(tournamentId), UserEmail(std::move(userEmail)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("TournamentId", self.TournamentId);
    visit("UserEmail", self.UserEmail);
  }
};

// The field is called Email, not UserEmail as in the other two GET commands, and the placeholder
// follows that name. Renaming one means renaming the member's visited name and the placeholder
// together.
struct GetUserByEmailCommand : Tools::REST::Commands::ICommand<UserPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "GetUserByEmail/{Email}", Tools::REST::Commands::RestAttribute::GET};

  std::optional<std::string> Email;

  GetUserByEmailCommand() = default;
  explicit GetUserByEmailCommand(std::string email) : Email(std::move(email)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("Email", self.Email);
  }
};

namespace Services::Commands {

// Answers with a bare bool instead of a payload type. Both constructor arguments are strings, so
// swapping email and code would still compile.
struct ActivateUserCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "ActivateUser", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> UserEmail;
  std::optional<std::string> Code;

  ActivateUserCommand() = default;
  ActivateUserCommand(std::string userEmail, std::string code)
      : UserEmail(std::move(userEmail)), Code(std::move(code)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
    visit("Code", self.Code);
  }
};

// Puts the email before the tournament, in the constructor and in VisitFields alike;
// EnrollPlayerCommand has them the other way round and calls its email UserEmail.
struct DisqualifyPlayerCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "DisqualifyPlayer", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> PlayerEmail;
  int32_t TournamentId = 0;

  DisqualifyPlayerCommand() = default;
  DisqualifyPlayerCommand(std::string playerEmail, int32_t tournamentId)
      : PlayerEmail(std::move(playerEmail)), TournamentId(tournamentId) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("PlayerEmail", self.PlayerEmail);
    visit("TournamentId", self.TournamentId);
  }
};

// Reports a result through two emails and a flag. Nothing in the type ties them together, so
// whoever fills it in has to keep them consistent.
struct EndGameCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "EndGame", Tools::REST::Commands::RestAttribute::POST};

  int32_t TournamentId = 0;
  int32_t GameId = 0;
  std::optional<std::string> WinnerEmail;
  std::optional<std::string> LoserEmail;
  // False by default, so a game without a winner has to be marked explicitly; leaving WinnerEmail
  // unset does not change this flag.
  bool NobodyWon = false;

  EndGameCommand() = default;
  // Two integers and then two strings stand side by side, so the compiler will not notice a
  // swapped tournament and game or winner and loser. Both emails end up set, even to empty texts,
  // also when nobodyWon is true.
  EndGameCommand(int32_t tournamentId, int32_t gameId, std::string winnerEmail,
                 std::string loserEmail, bool nobodyWon)
      : TournamentId(tournamentId),
        GameId(gameId),
        WinnerEmail(std::move(winnerEmail)),
        LoserEmail(std::move(loserEmail)),
        NobodyWon(nobodyWon) {}

  // The order of the calls is the order of the fields, so moving a line changes how the command
  // travels even though the members stay put.
  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("TournamentId", self.TournamentId);
    visit("GameId", self.GameId);
    visit("WinnerEmail", self.WinnerEmail);
    visit("LoserEmail", self.LoserEmail);
    visit("NobodyWon", self.NobodyWon);
  }
};

// Has the same fields in the same order as GetUrlCommand; only the route and the bool answer
// differ.
struct EnrollPlayerCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "EnrollPlayer", Tools::REST::Commands::RestAttribute::POST};

  int32_t TournamentId = 0;
  std::optional<std::string> UserEmail;

  EnrollPlayerCommand() = default;
  EnrollPlayerCommand(int32_t tournamentId, std::string userEmail)
      : TournamentId(tournamentId), UserEmail(std::move(userEmail)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("TournamentId", self.TournamentId);
    visit("UserEmail", self.UserEmail);
  }
};

// A POST without placeholders, so the password is not part of the route. A successful constructor
// call only stores the two texts; the answer is a UserPayload.
struct LoginCommand : Tools::REST::Commands::ICommand<UserPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "Login", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> UserEmail;
  std::optional<std::string> Password;

  LoginCommand() = default;
  LoginCommand(std::string userEmail, std::string password)
      : UserEmail(std::move(userEmail)), Password(std::move(password)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
    visit("Password", self.Password);
  }
};

// The answer is only a bool, so it cannot carry the opponent itself. Fields and order equal those
// of DisqualifyPlayerCommand, which leaves the route as the sole difference between the two.
struct SearchOpponentCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "SearchOpponent", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> PlayerEmail;
  int32_t TournamentId = 0;

  SearchOpponentCommand() = default;
  SearchOpponentCommand(std::string playerEmail, int32_t tournamentId)
      : PlayerEmail(std::move(playerEmail)), TournamentId(tournamentId) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("PlayerEmail", self.PlayerEmail);
    visit("TournamentId", self.TournamentId);
  }
};

// Holds the same two texts as ActivateUserCommand but answers with a UserPayload. The code is an
// input supplied by the sender of the command, not something this type creates.
struct SendCodeCommand : Tools::REST::Commands::ICommand<UserPayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "SendCode", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> UserEmail;
  std::optional<std::string> Code;

  SendCodeCommand() = default;
  SendCodeCommand(std::string userEmail, std::string code)
      : UserEmail(std::move(userEmail)), Code(std::move(code)) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
    visit("Code", self.Code);
  }
};

// Names both players and two tournament numbers, and answers with a GamePayload.
struct StartGameCommand : Tools::REST::Commands::ICommand<GamePayload> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "StartGame", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> PlayerAEmail;
  std::optional<std::string> PlayerBEmail;
  int32_t TournamentId = 0;
  int32_t SubTournamentId = 0;

  StartGameCommand() = default;
  // The arguments come in pairs of equal type, A before B and tournament before sub-tournament, so
  // a swap inside a pair compiles silently.
  StartGameCommand(std::string playerAEmail, std::string playerBEmail, int32_t tournamentId,
                   int32_t subTournamentId)
      : PlayerAEmail(std::move(playerAEmail)),
        PlayerBEmail(std::move(playerBEmail)),
        TournamentId(tournamentId),
        SubTournamentId(subTournamentId) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("PlayerAEmail", self.PlayerAEmail);
    visit("PlayerBEmail", self.PlayerBEmail);
    visit("TournamentId", self.TournamentId);
    visit("SubTournamentId", self.SubTournamentId);
  }
};

// Sets a state for one player in one tournament, which is why both the email and the tournament
// number accompany the code.
struct UpdatePlayerStateCommand : Tools::REST::Commands::ICommand<bool> {
  static constexpr Tools::REST::Commands::RestAttribute Rest{
      "UpdatePlayerState", Tools::REST::Commands::RestAttribute::POST};

  std::optional<std::string> UserEmail;
  int32_t TournamentId = 0;
  // A plain integer with no range check in this type; a code left alone is visited as 0.
  int32_t PlayerStatusCode = 0;

  UpdatePlayerStateCommand() = default;
  // The two integers are adjacent: the tournament comes first, then the status code, matching the
  // order in VisitFields.
  UpdatePlayerStateCommand(std::string userEmail, int32_t tournamentId, int32_t playerStatusCode)
      : UserEmail(std::move(userEmail)),
        TournamentId(tournamentId),
        PlayerStatusCode(playerStatusCode) {}

  template <class Self, class Visit>
  static void VisitFields(Self& self, Visit&& visit) {
    visit("UserEmail", self.UserEmail);
    visit("TournamentId", self.TournamentId);
    visit("PlayerStatusCode", self.PlayerStatusCode);
  }
};

}  // namespace Services::Commands
