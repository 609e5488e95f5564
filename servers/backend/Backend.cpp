// Sections: connection pool and helpers; records to the wire; accounts (SendCode, CreateUser,
// ActivateUser, Login, EditUser, GetUserByEmail); tournaments (the list, enrolment, player
// states, search, games, reported states, disqualification); rounds (the clock and Advance);
// fees (GetUrl and the payment page); administration and the outbox.
#include "servers/backend/Backend.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "servers/backend/Bracket.h"
#include "servers/backend/EmailAddress.h"
#include "servers/backend/Security.h"
#include "servers/backend/WireJson.h"
#include "services/CommandList.h"
#include "services/ServicesJson.h"

namespace truco::backend {

using Tools::REST::Commands::ReadJson;
using Tools::REST::Commands::Result;
using Tools::REST::Commands::ResultCode;
using Tools::REST::Commands::ResultStatus;
using Tools::REST::Commands::WriteJson;
namespace Commands = Services::Commands;

// Section: connection pool and helpers.

class Backend::Pool {
 public:
  // Stores the connect function without calling it, so the first connection is opened by the first
  // Take that finds nothing idle.
  explicit Pool(std::function<std::unique_ptr<Database>()> connect)
      : connect_(std::move(connect)) {}

  // Hands out the connection given back last, or opens a new one when none is idle. Nothing caps
  // the number, so the pool grows to the largest count borrowed at the same time.
  std::unique_ptr<Database> Take() {
    {
      // The inner block releases the lock before connect_() runs, so a slow connect does not hold
      // up threads that could reuse an idle connection. Several threads may therefore call
      // connect_ at once.
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto database = std::move(idle_.back());
        idle_.pop_back();
        return database;
      }
    }
    return connect_();
  }

  // The next Take passes this connection on as it is, so it must come back without an open
  // transaction.
  void Give(std::unique_ptr<Database> database) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(database));
  }

 private:
  std::function<std::unique_ptr<Database>()> connect_;
  std::mutex mutex_;
  // Holds the connections nobody has borrowed; both accesses to it happen under mutex_.
  std::vector<std::unique_ptr<Database>> idle_;
};

// A borrowed connection, given back when it goes out of scope (dropped after an error that may
// have broken it).
class Backend::Connection {
 public:
  explicit Connection(Pool& pool) : pool_(pool), database_(pool.Take()) {}
  // A connection marked broken stays in database_ and is destroyed with it, instead of being lent
  // to the next request in an unknown state.
  ~Connection() {
    if (database_ && healthy_) pool_.Give(std::move(database_));
  }
  Database& operator*() { return *database_; }
  Database* operator->() { return database_.get(); }
  // Has to be called before the scope ends, because the destructor decides then. HandleApi does so
  // when a DatabaseError leaves a handler.
  void MarkBroken() { healthy_ = false; }

 private:
  Pool& pool_;
  std::unique_ptr<Database> database_;
  bool healthy_ = true;
};

namespace {

// Ten million ticks per second makes one tick 100 nanoseconds. The constant below is the tick
// count at second 0 of Unix time; both are used by ToTicks alone.
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;
constexpr size_t kMaxTextField = 200;
constexpr size_t kMaxPassword = 256;
constexpr const char* kApiPrefix = "/truco/api/Services/";
constexpr const char* kPaymentPath = "/truco/pago";

// Zero or less means "no date" and stays 0; without that case an end date not yet set would go out
// as 1970. Second 1 becomes 621,355,968,010,000,000.
int64_t ToTicks(int64_t seconds) {
  return seconds <= 0 ? 0 : kUnixEpochTicks + seconds * kTicksPerSecond;
}

// A refusal inside a successful HTTP answer: the client reads the code from the body.
class Refusal : public std::runtime_error {
 public:
  // Thrown by the handlers and turned into an answer by HandleApi. Inside InTransaction it causes
  // a rollback, so a handler that must keep what it wrote stores the refusal, lets the work
  // return, and throws it after the commit.
  Refusal(ResultCode code, const std::string& description)
      : std::runtime_error(description), code_(static_cast<int32_t>(code)) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// Builds both successes and refusals. The code goes into the body's status and the HTTP status
// keeps its default; a refusal passes an empty payload, with D still naming the type the client
// expects for that command.
template <class D>
HttpResponse Answer(int32_t code, const std::string& description, std::optional<D> payload) {
  Result<D> result;
  result.Status =
      ResultStatus(code, std::string(Tools::REST::Commands::ResultCodeName(code)), description);
  result.Payload = std::move(payload);
  HttpResponse response;
  response.body = wire::Write(result);
  return response;
}

template <class D>
HttpResponse Ok(D payload) {
  return Answer<D>(200, "OK", std::move(payload));
}

// Changes ASCII letters alone and leaves every other byte as it is, so multi-byte UTF-8 characters
// survive and the result does not depend on the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The casts to unsigned char are needed because isspace is undefined for negative values, which
// bytes of accented letters can be. A text of nothing but blanks ends with begin equal to end and
// gives an empty string.
std::string Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return std::string(text.substr(begin, end - begin));
}

// The address as the accounts keep it (trimmed, lower case); nothing when it is not one.
std::optional<std::string> NormaliseEmail(const std::optional<std::string>& email) {
  if (!email) return std::nullopt;
  // Accounts, codes and sessions are compared by exact equality on this form, so an address has to
  // pass through here before it is stored or looked up; otherwise a different case or a stray
  // blank would make a second identity.
  std::string value = Lower(Trim(*email));
  if (value.empty() || value.size() > 254) return std::nullopt;
  if (!IsEmailAddress(value)) return std::nullopt;
  return value;
}

// The refusing variant for commands that cannot go on without an address. Login calls
// NormaliseEmail directly, because there a malformed address has to be counted as a failed attempt
// first.
std::string RequireEmail(const std::optional<std::string>& email) {
  auto value = NormaliseEmail(email);
  if (!value) throw Refusal(ResultCode::INVALID_EMAIL, "El e-mail no es válido");
  return *value;
}

// The limit is in bytes, so an accented letter in UTF-8 counts as two. A text of 200 bytes passes
// and one of 201 is refused, with `field` named in the message.
void CheckLength(const std::string& text, const char* field) {
  if (text.size() > kMaxTextField) {
    throw Refusal(ResultCode::BAD_REQUEST,
                  std::string("El campo ") + field + " supera el largo permitido");
  }
}

// Runs `work` between Begin and Commit and returns its result once the commit has succeeded. A
// retryable database error rolls back and runs `work` again from the start, so the callable must
// reset what it captured and should not do things a rollback cannot undo.
template <class F>
auto InTransaction(Database& database, F&& work) -> decltype(work()) {
  for (int attempt = 0;; ++attempt) {
    database.Begin();
    try {
      // A void result cannot be kept in a variable until after the commit, so work without a
      // result takes its own branch.
      if constexpr (std::is_void_v<decltype(work())>) {
        work();
        database.Commit();
        return;
      } else {
        auto result = work();
        database.Commit();
        return result;
      }
    } catch (const DatabaseError& error) {
      database.Rollback();
      // Attempts run from 0 to 4, which allows five runs; a retryable error on the fifth is passed
      // on like a permanent one. There is no pause between runs.
      if (!error.retryable() || attempt >= 4) throw;
    } catch (...) {
      // Anything that is not a DatabaseError, such as a Refusal, undoes the transaction and leaves
      // at once, because running the same work again would reach the same answer.
      database.Rollback();
      throw;
    }
  }
}

// Section: records to the wire.

struct UserRecord {
  int64_t id = 0;
  std::string email;
  // Kept beside `user` and not inside it, so copying `user` into an answer cannot take the hash
  // along. Login is the reader.
  std::string passwordHash;
  bool isAdmin = false;
  Model::PlayerUser user;  // as answered: no password, no code
  // Already in wire ticks, as CreateUser stored it. It goes to the DTO unchanged and must not pass
  // through ToTicks.
  int64_t birthTicks = 0;
};

// ReadUser picks these columns by position, 0 for id up to 18 for is_admin. A column added or
// moved here needs the same change there, or values land in the wrong fields without an error.
constexpr const char* kUserColumns =
    "id, email, password_hash, name, dni, country, province, city, street, address_number, "
    "phone, birth_ticks, gender, is_active, nick, avatar, played_games, victories, is_admin";

// Expects a row selected with kUserColumns, whatever the WHERE clause: the lookups below use it,
// and so does the session query in HandleApi.
UserRecord ReadUser(const Row& row) {
  UserRecord record;
  record.id = row.Int(0);
  record.email = row.Text(1);
  record.passwordHash = row.Text(2);
  Model::PlayerUser& user = record.user;
  user.Id = static_cast<int32_t>(record.id);
  user.Email = record.email;
  user.Name = row.Text(3);
  user.DNI = static_cast<int32_t>(row.Int(4));
  user.ContactInformation.Country = row.Text(5);
  user.ContactInformation.Province = row.Text(6);
  user.ContactInformation.City = row.Text(7);
  user.ContactInformation.Street = row.Text(8);
  user.ContactInformation.AddressNumber = static_cast<int32_t>(row.Int(9));
  user.ContactInformation.PhoneNumber = row.Text(10);
  record.birthTicks = row.Int(11);
  user.Gender = row.Text(12);
  user.IsActive = row.Int(13) != 0;
  user.Nick = row.Text(14);
  user.Avatar = static_cast<int32_t>(row.Int(15));
  user.CantPlayedGames = static_cast<int32_t>(row.Int(16));
  user.CantVictories = static_cast<int32_t>(row.Int(17));
  record.isAdmin = row.Int(18) != 0;
  return record;
}

std::optional<UserRecord> UserByEmail(Database& db, const std::string& email) {
  Rows rows =
      db.Query(std::string("SELECT ") + kUserColumns + " FROM users WHERE email = $1", {email});
  if (rows.empty()) return std::nullopt;
  return ReadUser(rows.front());
}

std::optional<UserRecord> UserById(Database& db, int64_t id) {
  Rows rows = db.Query(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return ReadUser(rows.front());
}

// Adds the birth date, which lives outside record.user, and blanks the password and the activation
// code so that neither can leave in an account answer.
Model::DTOs::PlayerUserDTO ToDTO(const UserRecord& record) {
  Model::DTOs::PlayerUserDTO dto = Model::DTOs::PlayerUserDTO::FromPlayerUser(record.user);
  dto.BirthDate = record.birthTicks;
  dto.Password.clear();
  dto.ActivationCode.clear();
  return dto;
}

// Times are Unix seconds, with 0 for a date not set; they become ticks when the DTO is built. The
// record is a copy, so changes made by UPDATE statements do not show up in it.
struct TournamentRecord {
  int64_t id = 0;
  std::string name, description, prize;
  int32_t maxPlayers = 0;
  double cost = 0;
  bool flor = false;
  double points = 0;
  int64_t registrationStart = 0, registrationEnd = 0, startDate = 0, endDate = 0;
  int64_t roundSeconds = 0;
  int32_t state = 0;
  int32_t currentRound = 0;
  // Drives AdvanceTournament and takes a Stage value. `state` is the separate value the client
  // sees: both finals share ON_FINAL there but have different stages here.
  int32_t stage = 0;
  int64_t roundEndsAt = 0;
  // The winner's user id; 0 stands for NULL, both while the tournament runs and when it ended
  // without a winner.
  int64_t winnerId = 0;
  int32_t totalGames = 0;
  int32_t players = 0;
};

// Stages of a tournament (tournaments.stage) and of its rounds (rounds.stage).
enum Stage : int32_t {
  // These numbers are stored in the database and repeated as literals in Tick's query (stage = 0,
  // stage BETWEEN 1 AND 4), so renumbering them would change which tournaments are picked up.
  kEnrolment = 0,
  kFirstRound = 1,
  kBrackets = 2,
  kFinal = 3,
  kSecondFinal = 4,
  kFinished = 5
};
// Stored in rounds.stage, and the order of the values matters: RoundsOf sorts by it, and ToDTO
// relies on the second final coming after the final.
enum RoundStage : int32_t {
  kRoundFirst = 0,
  kRoundWinners = 1,
  kRoundLosers = 2,
  kRoundFinal = 3,
  kRoundSecondFinal = 4
};

using Model::MetaTournamentState;

// The two brackets have no ids of their own, so they are derived: tournament 7 gives 71 for the
// winners and 72 for the losers. The results fit 32 bits up to tournament 214,748,364.
int32_t WinnersId(int64_t tournamentId) {
  return static_cast<int32_t>(tournamentId * 10 + 1);
}
int32_t LosersId(int64_t tournamentId) {
  return static_cast<int32_t>(tournamentId * 10 + 2);
}

// The sub-tournament the client names for a code: the bracket's id, or -1.
int32_t SubTournamentFor(int64_t tournamentId, int32_t code) {
  // Codes of stage 2 belong to the winners' bracket and of stage 3 to the losers'. The first round
  // and the finals give -1, and StartGame expects the client to send that same value.
  switch (bracket::StageOf(code)) {
    case 2:
      return WinnersId(tournamentId);
    case 3:
      return LosersId(tournamentId);
    default:
      return -1;
  }
}

// The "t." prefix requires the query to name the table `tournaments t`, and lets these columns be
// joined with entries, which also has id and state. ReadTournament reads them by position, 0 to
// 19.
constexpr const char* kTournamentColumns =
    "t.id, t.name, t.description, t.prize, t.max_players, t.registration_cost, t.flor, "
    "t.points_per_game, t.registration_start, t.registration_end, t.start_date, t.end_date, "
    "t.round_seconds, t.state, t.current_round, t.stage, t.round_ends_at, t.winner_id, "
    "t.total_games, t.player_count";

// Positions count from the start of the row, so a row with other columns in front has to be cut
// first, as GetPlayerStates does.
TournamentRecord ReadTournament(const Row& row) {
  TournamentRecord t;
  t.id = row.Int(0);
  t.name = row.Text(1);
  t.description = row.Text(2);
  t.prize = row.Text(3);
  t.maxPlayers = static_cast<int32_t>(row.Int(4));
  t.cost = row.Real(5);
  t.flor = row.Int(6) != 0;
  t.points = row.Real(7);
  t.registrationStart = row.Int(8);
  t.registrationEnd = row.Int(9);
  t.startDate = row.Int(10);
  t.endDate = row.Int(11);
  t.roundSeconds = row.Int(12);
  t.state = static_cast<int32_t>(row.Int(13));
  t.currentRound = static_cast<int32_t>(row.Int(14));
  t.stage = static_cast<int32_t>(row.Int(15));
  t.roundEndsAt = row.Int(16);
  t.winnerId = row.IsNull(17) ? 0 : row.Int(17);
  t.totalGames = static_cast<int32_t>(row.Int(18));
  t.players = static_cast<int32_t>(row.Int(19));
  return t;
}

std::optional<TournamentRecord> TournamentById(Database& db, int64_t id) {
  Rows rows = db.Query(
      std::string("SELECT ") + kTournamentColumns + " FROM tournaments t WHERE t.id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return ReadTournament(rows.front());
}

TournamentRecord RequireTournament(Database& db, int64_t id) {
  auto tournament = TournamentById(db, id);
  if (!tournament) throw Refusal(ResultCode::NOT_FOUND, "El torneo no existe");
  return *tournament;
}

// Takes Unix seconds. The date and the hour fields get the same full instant, so a reader may use
// either of the pair.
Model::DTOs::RoundDTO RoundFrom(int64_t id, int32_t number, int64_t start, int64_t end) {
  Model::DTOs::RoundDTO round;
  round.Id = static_cast<int32_t>(id);
  round.Number = number;
  round.StartDate = round.StartHour = ToTicks(start);
  round.EndDate = round.EndHour = ToTicks(end);
  return round;
}

// One row of `rounds`, with start and end in Unix seconds; RoundFrom converts them.
struct RoundRow {
  int64_t id;
  int32_t stage;
  int32_t number;
  int64_t start;
  int64_t end;
};

// The tournament on the wire, with its rounds (`rounds`: this tournament's, in stage and
// number order).
Model::DTOs::MetaTournamentDTO ToDTO(const TournamentRecord& t, const std::vector<RoundRow>& rounds,
                                     const std::optional<UserRecord>& winner) {
  Model::DTOs::MetaTournamentDTO dto;
  dto.Id = static_cast<int32_t>(t.id);
  dto.Name = t.name;
  dto.Description = t.description;
  dto.Prize = t.prize;
  dto.MaxPlayers = t.maxPlayers;
  dto.CantPlayers = t.players;
  dto.RegistrationCost = static_cast<float>(t.cost);
  dto.Flor = t.flor;
  dto.PointsPerGame = static_cast<float>(t.points);
  dto.TotalGamesPlayed = t.totalGames;
  dto.StartDate = ToTicks(t.startDate);
  dto.EndDate = ToTicks(t.endDate);
  dto.RegistrationStartDate = ToTicks(t.registrationStart);
  dto.RegistrationEndDate = ToTicks(t.registrationEnd);
  // The wire carries the duration in hours: 5400 seconds become 1.5.
  dto.RoundsDuration = static_cast<float>(t.roundSeconds) / 3600.0f;
  // Before the first round begins, its expected dates.
  dto.FirstRoundDTO = RoundFrom(0, 0, t.startDate, t.startDate + t.roundSeconds);
  dto.WinnersTournamentDTO.Id = WinnersId(t.id);
  dto.WinnersTournamentDTO.Name = "Torneo Ganadores";
  dto.LosersTournamentDTO.Id = LosersId(t.id);
  dto.LosersTournamentDTO.Name = "Torneo 2da oportunidad";
  // The order of the rows matters for the finals, where a later row overwrites an earlier one.
  // After a final in round 4 and its replay in round 5, FinalDTO holds round 5.
  for (const RoundRow& round : rounds) {
    auto wire = RoundFrom(round.id, round.number, round.start, round.end);
    switch (round.stage) {
      case kRoundFirst:
        dto.FirstRoundDTO = wire;
        break;
      case kRoundWinners:
        dto.WinnersTournamentDTO.RoundsDTO.push_back(wire);
        break;
      case kRoundLosers:
        dto.LosersTournamentDTO.RoundsDTO.push_back(wire);
        break;
      default:
        dto.FinalDTO = wire;  // the latest final or second final
    }
  }
  if (winner) dto.Winner = winner->user;
  dto.State = static_cast<MetaTournamentState>(t.state);
  dto.CurrentRound = t.currentRound;
  return dto;
}

// Returns the rounds grouped by tournament. A tournament that has none yet has no key in the map.
std::map<int64_t, std::vector<RoundRow>> RoundsOf(Database& db, const std::vector<int64_t>& ids) {
  std::map<int64_t, std::vector<RoundRow>> rounds;
  // minmax_element returns the end iterator for an empty list, and dereferencing that below would
  // be undefined.
  if (ids.empty()) return rounds;
  // One query for the whole list: rounds of tournaments with an id in range, filtered here.
  const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
  // For ids 3 and 9 the BETWEEN also brings the rounds of 4 to 8, which this set drops.
  const std::set<int64_t> wanted(ids.begin(), ids.end());
  Rows rows = db.Query(
      "SELECT tournament_id, id, stage, number, start_at, end_at FROM rounds "
      "WHERE tournament_id BETWEEN $1 AND $2 ORDER BY tournament_id, stage, number",
      {*low, *high});
  for (const Row& row : rows) {
    const int64_t tournament = row.Int(0);
    if (!wanted.count(tournament)) continue;
    rounds[tournament].push_back(RoundRow{row.Int(1), static_cast<int32_t>(row.Int(2)),
                                          static_cast<int32_t>(row.Int(3)), row.Int(4),
                                          row.Int(5)});
  }
  return rounds;
}

// Keeps the order of `list`, which GetPlayerStates needs to match DTOs and entries by index.
// Rounds come from one query for the whole list; a winner costs one more query per tournament that
// has one.
std::vector<Model::DTOs::MetaTournamentDTO> TournamentDTOs(
    Database& db, const std::vector<TournamentRecord>& list) {
  std::vector<int64_t> ids;
  for (const auto& t : list) ids.push_back(t.id);
  auto rounds = RoundsOf(db, ids);
  std::vector<Model::DTOs::MetaTournamentDTO> out;
  out.reserve(list.size());
  for (const auto& t : list) {
    std::optional<UserRecord> winner;
    if (t.winnerId) winner = UserById(db, t.winnerId);
    // The [] on the map creates an empty list for a tournament without rounds, and ToDTO then
    // keeps the expected dates of the first round.
    out.push_back(ToDTO(t, rounds[t.id], winner));
  }
  return out;
}

// One player's place in one tournament. `state` is the player's code: 1 is a fee pending, 2 an
// enrolment ready to play, and from 100 on the bracket functions interpret it. opponentId is a
// user id, and 0 there or in gameId means none.
struct EntryRecord {
  int64_t id = 0;
  int64_t tournamentId = 0;
  int64_t userId = 0;
  int32_t state = 0;
  int32_t round = 0;
  bool hasPlayed = false;
  bool hasSearched = false;
  int64_t opponentId = 0;
  int64_t gameId = 0;
};

// ReadEntry reads these by position. GetPlayerStates lists the same nine names again with a table
// prefix, so a change here has to be made there too.
constexpr const char* kEntryColumns =
    "id, tournament_id, user_id, state, round, has_played, has_searched, opponent_id, game_id";

EntryRecord ReadEntry(const Row& row) {
  EntryRecord e;
  e.id = row.Int(0);
  e.tournamentId = row.Int(1);
  e.userId = row.Int(2);
  e.state = static_cast<int32_t>(row.Int(3));
  e.round = static_cast<int32_t>(row.Int(4));
  e.hasPlayed = row.Int(5) != 0;
  e.hasSearched = row.Int(6) != 0;
  e.opponentId = row.IsNull(7) ? 0 : row.Int(7);
  e.gameId = row.IsNull(8) ? 0 : row.Int(8);
  return e;
}

std::optional<EntryRecord> EntryOf(Database& db, int64_t tournamentId, int64_t userId) {
  Rows rows = db.Query(std::string("SELECT ") + kEntryColumns +
                           " FROM entries WHERE tournament_id = $1 AND user_id = $2",
                       {tournamentId, userId});
  if (rows.empty()) return std::nullopt;
  return ReadEntry(rows.front());
}

// Ordering by id gives enrolment order, which makes SearchOpponent try the earliest enrolled
// candidate first and gives AdvanceTournament the same order on every run.
std::vector<EntryRecord> EntriesOf(Database& db, int64_t tournamentId) {
  std::vector<EntryRecord> out;
  for (const Row& row : db.Query(std::string("SELECT ") + kEntryColumns +
                                     " FROM entries WHERE tournament_id = $1 ORDER BY id",
                                 {tournamentId})) {
    out.push_back(ReadEntry(row));
  }
  return out;
}

// Writes every field that play can change, not just the ones that did, so the record must have
// been read in the same transaction or newer values would be overwritten. A 0 opponent or game is
// stored as NULL.
void SaveEntry(Database& db, const EntryRecord& e) {
  db.Query(
      "UPDATE entries SET state = $1, round = $2, has_played = $3, has_searched = $4, "
      "opponent_id = $5, game_id = $6 WHERE id = $7",
      {int64_t{e.state}, int64_t{e.round}, int64_t{e.hasPlayed}, int64_t{e.hasSearched},
       e.opponentId ? Value(e.opponentId) : Value(nullptr),
       e.gameId ? Value(e.gameId) : Value(nullptr), e.id});
}

// Three situations are possible: still running (`ended` false), won (`winnerId` set), or ended
// with `nobodyWon` and winnerId 0. A winnerId of 0 alone does not tell the first from the last.
struct GameRecord {
  int64_t id = 0;
  int64_t tournamentId = 0;
  int32_t round = 0;
  int32_t subTournament = 0;
  int64_t playerA = 0, playerB = 0;
  int64_t winnerId = 0;
  bool nobodyWon = false;
  bool ended = false;
};

std::optional<GameRecord> GameById(Database& db, int64_t id) {
  Rows rows = db.Query(
      "SELECT id, tournament_id, round, sub_tournament, player_a, player_b, winner_id, "
      "nobody_won, ended_at FROM games WHERE id = $1",
      {id});
  if (rows.empty()) return std::nullopt;
  const Row& row = rows.front();
  GameRecord g;
  g.id = row.Int(0);
  g.tournamentId = row.Int(1);
  g.round = static_cast<int32_t>(row.Int(2));
  g.subTournament = static_cast<int32_t>(row.Int(3));
  g.playerA = row.Int(4);
  g.playerB = row.Int(5);
  g.winnerId = row.IsNull(6) ? 0 : row.Int(6);
  g.nobodyWon = row.Int(7) != 0;
  g.ended = !row.IsNull(8);
  return g;
}

// +1 when `userId` won the game, -1 when its opponent did, 0 without a winner.
int GameOutcomeFor(const std::optional<GameRecord>& game, int64_t userId) {
  // A missing game, a game still running and a game nobody won all give 0, so a caller that has to
  // tell them apart must look at the record itself.
  if (!game || !game->winnerId) return 0;
  return game->winnerId == userId ? 1 : -1;
}

// Settles a game with its winner (0: nobody won) and counts it for both players.
void SettleGame(Database& db, const GameRecord& game, int64_t winnerId, int64_t now) {
  // Call it once per game and inside a transaction: the statements that follow increment counters,
  // so a second call would count the game twice. The callers test `ended` first for that reason.
  db.Query("UPDATE games SET winner_id = $1, nobody_won = $2, ended_at = $3 WHERE id = $4",
           {winnerId ? Value(winnerId) : Value(nullptr), int64_t{winnerId == 0}, now, game.id});
  db.Query("UPDATE users SET played_games = played_games + 1 WHERE id = $1 OR id = $2",
           {game.playerA, game.playerB});
  // The victory is counted for a real winner alone, while both players get a played game even when
  // nobody won.
  if (winnerId) db.Query("UPDATE users SET victories = victories + 1 WHERE id = $1", {winnerId});
  db.Query("UPDATE tournaments SET total_games = total_games + 1 WHERE id = $1",
           {game.tournamentId});
}

// Stage kFinished takes the tournament out of Tick's query, and the end date becomes the actual
// time. A winnerId of 0 is stored as NULL, a tournament without a champion.
void FinishTournament(Database& db, const TournamentRecord& t, int64_t winnerId, int64_t now) {
  db.Query(
      "UPDATE tournaments SET state = $1, stage = $2, winner_id = $3, end_date = $4, "
      "round_ends_at = 0 WHERE id = $5",
      {int64_t{static_cast<int32_t>(MetaTournamentState::FINALIZED)}, int64_t{kFinished},
       winnerId ? Value(winnerId) : Value(nullptr), now, t.id});
}

}  // namespace

// What one request knows: its connection, the time, the caller's session.
struct Backend::Context {
  // Refers to the connection held by HandleApi, so a Context must not outlive that request.
  Database& db;
  const BackendOptions& options;
  // Read once per request, so expiry times, throttle windows and enrolment limits are judged
  // against the same second.
  int64_t now;
  std::string client;
  // Empty when the request carried no session, or one that is unknown or expired. The request
  // still runs, and each handler decides whether it needs a caller.
  std::optional<UserRecord> caller;
  std::function<void(const std::string&)> log;

  // The caller may act for `email`: its own session, or an administrator's.
  void RequireActingFor(const std::string& email) const {
    // Tells a missing session apart from one that belongs to somebody else. `email` must already
    // be normalised, because the comparison below is exact.
    if (!caller) throw Refusal(ResultCode::UNAUTHORIZED, "Se necesita iniciar sesión");
    if (caller->email != email && !caller->isAdmin) {
      throw Refusal(ResultCode::UNAUTHORIZED, "La sesión no corresponde a ese jugador");
    }
  }

  void RequireAdmin() const {
    if (!caller || !caller->isAdmin) {
      throw Refusal(ResultCode::UNAUTHORIZED, "Se necesita una sesión de administrador");
    }
  }

  UserRecord RequireUser(const std::string& email) const {
    auto user = UserByEmail(db, email);
    if (!user) throw Refusal(ResultCode::INVALID_EMAIL, "No hay una cuenta con ese e-mail");
    return *user;
  }

  // Counts the events of a sliding window that ends now. Prefixes such as "code:" or
  // "login-client:" keep counters apart that share one table.
  int ThrottleCount(const std::string& subject) const {
    Rows rows = db.Query("SELECT COUNT(*) FROM throttle_events WHERE subject = $1 AND at > $2",
                         {subject, now - options.throttleWindowSeconds});
    return rows.empty() ? 0 : static_cast<int>(rows.front().Int(0));
  }

  // Written through the current connection, so a rollback removes the event as well. Login
  // therefore commits its events before it throws.
  void RecordThrottle(const std::string& subject) const {
    db.Query("INSERT INTO throttle_events (subject, at) VALUES ($1, $2)", {subject, now});
  }
};

namespace {

// Value-initialises the command before parsing. A body that cannot be read becomes a Refusal with
// the parser's message, so the client finds the reason in the usual answer body.
template <class C>
C ReadCommand(const std::string& body) {
  C command{};
  std::string error;
  if (!ReadJson(body, command, error)) {
    throw Refusal(ResultCode::BAD_REQUEST, "El pedido no es válido: " + error);
  }
  return command;
}

// Section: accounts.

constexpr const char* kCodeSubject = "Tu código de activación";

// Works before an account exists: it refuses registered addresses, applies two limits, then stores
// a code and queues its mail. Nothing is sent here; the outbox rows are picked up through
// PendingMail.
HttpResponse SendCode(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::SendCodeCommand>(body);
  const std::string email = RequireEmail(command.UserEmail);
  // The client's own code is ignored: the code that counts is made and mailed here.
  if (UserByEmail(ctx.db, email)) {
    throw Refusal(ResultCode::USER_ALREADY_EXIST, "El e-mail ya se encuentra registrado");
  }
  const std::string subject = "code:" + email;
  const std::string clientSubject = "code-client:" + ctx.client;
  // The count excludes the present request, so with a limit of 3 the third code in a window is
  // still made and the fourth is refused.
  if (ctx.ThrottleCount(subject) >= ctx.options.codesPerAddress) {
    throw Refusal(ResultCode::NOT_ALLOWED,
                  "Se enviaron demasiados códigos a ese e-mail; intente más tarde");
  }
  // One client mailing many addresses is stopped too.
  if (ctx.ThrottleCount(clientSubject) >= ctx.options.codesPerClient) {
    throw Refusal(ResultCode::NOT_ALLOWED, "Se enviaron demasiados códigos; intente más tarde");
  }
  // Made before the transaction, so a retry stores and mails the same code.
  const std::string code = security::ActivationCode();
  // The throttle events, the code and the mail are committed together. Otherwise a failure in
  // between could leave a code nobody receives, or a mail with a code that is not stored.
  InTransaction(ctx.db, [&] {
    ctx.RecordThrottle(subject);
    ctx.RecordThrottle(clientSubject);
    // There is one code per address: asking again replaces the earlier one, which stops working,
    // and gives the new one a full set of tries.
    ctx.db.Query(
        "INSERT INTO activation_codes (email, code, expires_at, tries) VALUES ($1, $2, $3, 0) "
        "ON CONFLICT (email) DO UPDATE SET code = excluded.code, expires_at = excluded.expires_at, "
        "tries = 0",
        {email, code, ctx.now + ctx.options.activationCodeSeconds});
    // Whole minutes, rounded down: 900 seconds read as 15 and 90 as 1.
    const int64_t minutes = ctx.options.activationCodeSeconds / 60;
    ctx.db.Query(
        "INSERT INTO outbox (recipient, subject, body, created_at) VALUES ($1, $2, $3, $4)",
        {email, std::string(kCodeSubject),
         "Hola:\n\nTu código para activar la cuenta de Truco es: " + code + "\n\nVence en " +
             std::to_string(minutes) + " minutos. Si no lo pediste, ignorá este mensaje.\n",
         ctx.now});
  });
  ctx.log("Backend: código de activación en la bandeja de salida para " + email);
  // The answer holds the address alone, so the code reaches the player through the mail and not
  // through this response.
  Model::DTOs::PlayerUserDTO user;
  user.Email = email;
  return Ok(UserPayload(user));
}

// Checks `code` against the one mailed to `email` and uses it up when it matches.
void CheckActivationCode(Backend::Context& ctx, const std::string& email, const std::string& code) {
  // Reports failure by throwing, yet a wrong code must still be counted. The caller has to run it
  // inside a transaction and catch the Refusal there, so that the work returns normally and the
  // count is committed.
  Rows rows = ctx.db.Query("SELECT code, expires_at, tries FROM activation_codes WHERE email = $1",
                           {email});
  if (rows.empty()) {
    throw Refusal(ResultCode::NOT_ALLOWED, "No se pidió un código para ese e-mail");
  }
  const Row& row = rows.front();
  // Tested before the code itself, so after the last allowed try even the right code is refused
  // until SendCode sets the count back to 0.
  if (row.Int(2) >= ctx.options.activationCodeTries) {
    throw Refusal(ResultCode::NOT_ALLOWED, "Demasiados intentos; pida un código nuevo");
  }
  if (row.Int(1) <= ctx.now) {
    throw Refusal(ResultCode::OUT_OF_TIME, "El código venció; pida uno nuevo");
  }
  // An ordinary comparison may stop at the first different character, and its duration would then
  // hint at how much of the code was right.
  if (!security::ConstantTimeEquals(row.Text(0), code)) {
    // This update lasts only if the surrounding transaction commits, although an exception follows
    // it directly.
    ctx.db.Query("UPDATE activation_codes SET tries = tries + 1 WHERE email = $1", {email});
    throw Refusal(ResultCode::NOT_ALLOWED, "La clave ingresada es incorrecta");
  }
  // Makes the code single-use. If the caller's transaction rolls back later, the code is there
  // again for another attempt.
  ctx.db.Query("DELETE FROM activation_codes WHERE email = $1", {email});
}

void CheckProfileLengths(const Model::PlayerUser& user) {
  CheckLength(user.Name, "Name");
  CheckLength(user.Nick, "Nick");
  CheckLength(user.Gender, "Gender");
  CheckLength(user.ContactInformation.Country, "Country");
  CheckLength(user.ContactInformation.Province, "Province");
  CheckLength(user.ContactInformation.City, "City");
  CheckLength(user.ContactInformation.Street, "Street");
  CheckLength(user.ContactInformation.PhoneNumber, "PhoneNumber");
}

// Validates the profile, hashes the password, then uses up the mailed code and inserts the account
// in one transaction. The account starts active, because the code has shown that the player
// receives mail at that address.
HttpResponse CreateUser(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<CreateUserCommand>(body);
  const Model::DTOs::PlayerUserDTO& dto = command.User;
  const std::string email = RequireEmail(dto.Email);
  const Model::PlayerUser profile = dto.ToPlayerUser();
  CheckProfileLengths(profile);
  if (dto.Password.empty()) {
    throw Refusal(ResultCode::NULL_ATTRIBUTE_DETECTED, "Falta la contraseña");
  }
  if (dto.Password.size() > kMaxPassword) {
    throw Refusal(ResultCode::BAD_REQUEST, "La contraseña es demasiado larga");
  }
  // A cheap early answer that spares the hash for an address already taken. It is not sufficient
  // alone, so the same check is repeated inside the transaction.
  if (UserByEmail(ctx.db, email)) {
    throw Refusal(ResultCode::USER_ALREADY_EXIST, "El e-mail ya se encuentra registrado");
  }
  // The hash is made outside the transaction: it takes a tenth of a second.
  const std::string hash = security::HashPassword(dto.Password, ctx.options.cheapPasswordHashing);
  std::optional<Refusal> refusal;
  InTransaction(ctx.db, [&] {
    // InTransaction may run this lambda again, and a refusal left from an undone run would be
    // thrown after a successful one.
    refusal.reset();
    try {
      CheckActivationCode(ctx, email, dto.ActivationCode);
    } catch (const Refusal& error) {
      refusal = error;  // the counted try must be committed
      return;
    }
    // Another request may have created the account while the password was being hashed. Returning
    // here commits, so the code is used up in this case too.
    if (UserByEmail(ctx.db, email)) {
      refusal = Refusal(ResultCode::USER_ALREADY_EXIST, "El e-mail ya se encuentra registrado");
      return;
    }
    ctx.db.Query(
        "INSERT INTO users (email, password_hash, name, dni, country, province, city, street, "
        "address_number, phone, birth_ticks, gender, is_active, nick, avatar, created_at) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, 1, $13, $14, $15)",
        {email, hash, profile.Name, int64_t{profile.DNI}, profile.ContactInformation.Country,
         profile.ContactInformation.Province, profile.ContactInformation.City,
         profile.ContactInformation.Street, int64_t{profile.ContactInformation.AddressNumber},
         profile.ContactInformation.PhoneNumber, dto.BirthDate, profile.Gender, profile.Nick,
         int64_t{profile.Avatar}, ctx.now});
  });
  // Thrown after the commit, so the counted try stays in the database while the client still gets
  // the refusal.
  if (refusal) throw *refusal;
  ctx.log("Backend: cuenta creada para " + email);
  // Read back rather than built from the command, so the answer shows the new id and the counters
  // as stored.
  return Ok(UserPayload(ToDTO(*UserByEmail(ctx.db, email))));
}

// Uses the same pattern as CreateUser: the refusal is caught inside the transaction so a wrong try
// is committed, and it is thrown afterwards.
HttpResponse ActivateUser(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::ActivateUserCommand>(body);
  const std::string email = RequireEmail(command.UserEmail);
  std::optional<Refusal> refusal;
  InTransaction(ctx.db, [&] {
    refusal.reset();
    try {
      CheckActivationCode(ctx, email, command.Code.value_or(""));
    } catch (const Refusal& error) {
      refusal = error;
      return;
    }
    ctx.db.Query("UPDATE users SET is_active = 1 WHERE email = $1", {email});
  });
  if (refusal) throw *refusal;
  return Ok(true);
}

HttpResponse Login(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::LoginCommand>(body);
  const std::string clientSubject = "login-client:" + ctx.client;
  // Comes before any account lookup, so a client over its limit gets the same answer whichever
  // address it names.
  if (ctx.ThrottleCount(clientSubject) >= ctx.options.failuresPerClient) {
    throw Refusal(ResultCode::NOT_ALLOWED, "Demasiados intentos fallidos; intente más tarde");
  }
  auto email = NormaliseEmail(command.UserEmail);
  std::optional<UserRecord> user;
  if (email) user = UserByEmail(ctx.db, *email);
  if (!user) {
    // Counts against the client alone, since there is no account to charge. A malformed address
    // ends here too, because `user` then stays empty.
    ctx.RecordThrottle(clientSubject);
    throw Refusal(ResultCode::INVALID_EMAIL, "El e-mail no corresponde a una cuenta");
  }
  // `email` is known to hold a value at this point, as a user is looked up only when it does.
  const std::string addressSubject = "login-address:" + *email;
  // Limits wrong passwords for one account even when they come from many different clients, which
  // the client limit above would not notice.
  if (ctx.ThrottleCount(addressSubject) >= ctx.options.failuresPerAddress) {
    throw Refusal(ResultCode::NOT_ALLOWED, "Demasiados intentos fallidos; intente más tarde");
  }
  const std::string password = command.Password.value_or("");
  // The length is tested first, so an oversized password is turned down without the cost of
  // verifying it. It counts as a failure like a wrong one.
  if (password.size() > kMaxPassword || !security::VerifyPassword(user->passwordHash, password)) {
    // Both events are committed before the refusal is thrown; inside one transaction with the
    // throw they would be rolled back and the failure forgotten.
    InTransaction(ctx.db, [&] {
      ctx.RecordThrottle(clientSubject);
      ctx.RecordThrottle(addressSubject);
    });
    ctx.log("Backend: contraseña incorrecta para " + *email);
    throw Refusal(ResultCode::AUTH_ERROR, "La contraseña es incorrecta");
  }
  const std::string token = security::SessionToken();
  // Removes this user's expired sessions and adds a new one. Sessions still valid are left alone,
  // so a player can be signed in on several devices.
  InTransaction(ctx.db, [&] {
    ctx.db.Query("DELETE FROM sessions WHERE user_id = $1 AND expires_at <= $2",
                 {user->id, ctx.now});
    // The table gets the hash of the token and not the token itself, which leaves once, in the
    // header below. HandleApi hashes what the client sends back and looks that up.
    ctx.db.Query("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES ($1, $2, $3)",
                 {security::TokenHash(token), user->id, ctx.now + ctx.options.sessionSeconds});
  });
  HttpResponse response = Ok(UserPayload(ToDTO(*user)));
  response.headers.emplace_back("X-Truco-Session", token);
  return response;
}

HttpResponse EditUser(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<EditUserCommand>(body);
  const std::string email = RequireEmail(command.User.Email);
  ctx.RequireActingFor(email);
  // Supplies the row id for the update. The id inside the command is not used, so it cannot
  // redirect the change to another account.
  const UserRecord existing = ctx.RequireUser(email);
  const Model::PlayerUser& user = command.User;
  CheckProfileLengths(user);
  // The address, the password, the birth date and the counters are not edited here.
  ctx.db.Query(
      "UPDATE users SET name = $1, dni = $2, country = $3, province = $4, city = $5, street = $6, "
      "address_number = $7, phone = $8, gender = $9, nick = $10, avatar = $11 WHERE id = $12",
      {user.Name, int64_t{user.DNI}, user.ContactInformation.Country,
       user.ContactInformation.Province, user.ContactInformation.City,
       user.ContactInformation.Street, int64_t{user.ContactInformation.AddressNumber},
       user.ContactInformation.PhoneNumber, user.Gender, user.Nick, int64_t{user.Avatar},
       existing.id});
  return Ok(UserPayload(ToDTO(*UserById(ctx.db, existing.id))));
}

HttpResponse GetUserByEmail(Backend::Context& ctx, const std::string& emailText) {
  const std::string email = RequireEmail(emailText);
  ctx.RequireActingFor(email);
  return Ok(UserPayload(ToDTO(ctx.RequireUser(email))));
}

// Section: tournaments.

HttpResponse GetAvailableTournaments(Backend::Context& ctx, const std::string& emailText) {
  const std::string email = RequireEmail(emailText);
  // This list needs no session. An address without an account gives id 0, and the list is then not
  // narrowed by anybody's enrolments.
  Rows user = ctx.db.Query("SELECT id FROM users WHERE email = $1", {email});
  const int64_t userId = user.empty() ? 0 : user.front().Int(0);
  // Offers what EnrollPlayer would accept from a new player: enrolment open from its first second
  // up to but excluding its last, a free place, and no entry of this user yet. The conditions of
  // both should change together.
  Rows rows = ctx.db.Query(
      std::string("SELECT ") + kTournamentColumns +
          " FROM tournaments t WHERE t.state = 0 AND t.registration_start <= $1 AND "
          "t.registration_end > $1 AND t.player_count < t.max_players AND NOT EXISTS (SELECT 1 "
          "FROM entries e WHERE e.tournament_id = t.id AND e.user_id = $2) ORDER BY "
          "t.start_date, t.id",
      {ctx.now, userId});
  std::vector<TournamentRecord> list;
  list.reserve(rows.size());
  for (const Row& row : rows) list.push_back(ReadTournament(row));
  return Ok(TournamentsPayload(TournamentDTOs(ctx.db, list)));
}

HttpResponse GetPlayerStates(Backend::Context& ctx, const std::string& emailText) {
  const std::string email = RequireEmail(emailText);
  ctx.RequireActingFor(email);
  // A player asking for their own states is already loaded with the session; an administrator
  // asking for someone else needs a second read.
  const UserRecord user = ctx.caller->email == email ? *ctx.caller : ctx.RequireUser(email);
  // The entries with their tournaments, in one query.
  constexpr size_t kEntryColumnCount = 9;
  // Both tables have columns called id and state, so the entry columns are listed with "e." to
  // keep the query unambiguous. The loop yields "e.id, e.tournament_id, ..." in the order of
  // kEntryColumns.
  std::string entryColumns;
  for (std::string_view column : {"id", "tournament_id", "user_id", "state", "round", "has_played",
                                  "has_searched", "opponent_id", "game_id"}) {
    entryColumns += (entryColumns.empty() ? "e." : ", e.") + std::string(column);
  }
  Rows rows = ctx.db.Query("SELECT " + entryColumns + ", " + kTournamentColumns +
                               " FROM entries e JOIN tournaments t ON t.id = e.tournament_id "
                               "WHERE e.user_id = $1 ORDER BY e.tournament_id",
                           {user.id});
  std::vector<EntryRecord> entries;
  std::vector<TournamentRecord> tournaments;
  for (Row& row : rows) {
    // Must come before the move below, which takes only the values after the first nine and leaves
    // these in place.
    entries.push_back(ReadEntry(row));
    // ReadTournament counts from 0, so the tournament's part is moved into a row of its own:
    // column 9 of the joined row becomes column 0 here.
    Row rest;
    rest.values.assign(std::make_move_iterator(row.values.begin() + kEntryColumnCount),
                       std::make_move_iterator(row.values.end()));
    tournaments.push_back(ReadTournament(rest));
  }
  auto dtos = TournamentDTOs(ctx.db, tournaments);
  Services::Response_Payloads::PlayerStatesPayload payload;
  // entries[i] and dtos[i] describe the same tournament, because both lists were filled row by row
  // and TournamentDTOs keeps the order.
  for (size_t i = 0; i < entries.size(); ++i) {
    Model::DTOs::UserMetaTournamentDTO state;
    state.Id = static_cast<int32_t>(entries[i].id);
    state.User = user.user;
    state.TournamentDTO = dtos[i];
    state.State = static_cast<Model::UserMetaTournamentState>(entries[i].state);
    state.Round = entries[i].round;
    state.HasPlayed = entries[i].hasPlayed;
    state.HasSearchedOpponent = entries[i].hasSearched;
    payload.PlayerStates.push_back(std::move(state));
  }
  return Ok(std::move(payload));
}

HttpResponse EnrollPlayer(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::EnrollPlayerCommand>(body);
  const std::string email = RequireEmail(command.UserEmail);
  ctx.RequireActingFor(email);
  const UserRecord user = ctx.RequireUser(email);
  // The place count is read and raised in the same transaction as the insert, so the check and the
  // new entry rest on one view of the tournament.
  InTransaction(ctx.db, [&] {
    const TournamentRecord t = RequireTournament(ctx.db, command.TournamentId);
    // Comes before the date and place checks, so a repeated request still succeeds after enrolment
    // has closed or the last place has gone.
    if (EntryOf(ctx.db, t.id, user.id)) return;  // already enrolled: nothing changes
    if (t.state != static_cast<int32_t>(MetaTournamentState::OPEN_ENROLLMENT) ||
        ctx.now < t.registrationStart || ctx.now >= t.registrationEnd) {
      throw Refusal(ResultCode::OUT_OF_TIME, "La inscripción al torneo está cerrada");
    }
    if (t.players >= t.maxPlayers) {
      throw Refusal(ResultCode::NOT_ALLOWED, "El torneo no tiene lugares libres");
    }
    // With a fee the player starts at code 1, which GetUrl and the payment page need; without one
    // at code 2, the code AdvanceTournament requires to let a player into the first round.
    const int32_t code = t.cost > 0 ? 1 : 2;
    ctx.db.Query("INSERT INTO entries (tournament_id, user_id, state) VALUES ($1, $2, $3)",
                 {t.id, user.id, int64_t{code}});
    // player_count is a stored copy of the number of entries, so an insert or delete in entries
    // must adjust it. AdvanceTournament subtracts for the entries it discards.
    ctx.db.Query("UPDATE tournaments SET player_count = player_count + 1 WHERE id = $1", {t.id});
  });
  return Ok(true);
}

// The caller's entry in a running tournament, for the commands of play.
struct PlayContext {
  // Copies taken at one moment. A change to `entry` reaches the database through SaveEntry.
  TournamentRecord tournament;
  UserRecord user;
  EntryRecord entry;
};

// Checks that the tournament, the account and the entry exist, and nothing about round, stage or
// code. Each caller adds its own conditions; GetUrl uses it during enrolment.
PlayContext RequirePlaying(Backend::Context& ctx, int64_t tournamentId, const std::string& email) {
  PlayContext play{RequireTournament(ctx.db, tournamentId), ctx.RequireUser(email), {}};
  auto entry = EntryOf(ctx.db, tournamentId, play.user.id);
  if (!entry) throw Refusal(ResultCode::NOT_ALLOWED, "El jugador no está inscripto en el torneo");
  play.entry = *entry;
  return play;
}

HttpResponse SearchOpponent(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::SearchOpponentCommand>(body);
  const std::string email = RequireEmail(command.PlayerEmail);
  ctx.RequireActingFor(email);
  InTransaction(ctx.db, [&] {
    PlayContext play = RequirePlaying(ctx, command.TournamentId, email);
    EntryRecord& entry = play.entry;
    // A request repeated while a game is running succeeds without changing anything. A finished
    // game falls through to the checks below.
    if (entry.gameId) {
      auto game = GameById(ctx.db, entry.gameId);
      if (game && !game->ended) return;  // already paired and playing
    }
    // The entry must have a code that is ready to play, belong to the current round and not have
    // played in it. Players who are out or waiting in another round are refused here.
    if (!bracket::IsReadyToPlay(entry.state) || entry.round != play.tournament.currentRound ||
        entry.hasPlayed) {
      throw Refusal(ResultCode::NOT_ALLOWED, "El jugador no tiene una partida para jugar ahora");
    }
    // Saved even when no rival is found. If A searches first, A is only marked; when B searches,
    // the loop finds A and pairs both. AdvanceTournament also uses the mark to know who turned up.
    entry.hasSearched = true;
    if (!entry.opponentId) {
      // Another player of the same round and sub-tournament who is looking too.
      for (EntryRecord& other : EntriesOf(ctx.db, play.tournament.id)) {
        // A candidate has to be searching, unpaired, not yet played, ready, in the same round and
        // in the same stage, so players of the winners' and the losers' bracket are not paired
        // together.
        if (other.id == entry.id || !other.hasSearched || other.opponentId || other.hasPlayed ||
            !bracket::IsReadyToPlay(other.state) || other.round != entry.round ||
            bracket::StageOf(other.state) != bracket::StageOf(entry.state)) {
          continue;
        }
        entry.opponentId = other.userId;
        other.opponentId = entry.userId;
        // The other side is saved in the same transaction as the caller's entry; a pairing stored
        // on one side alone would leave the two disagreeing about their rival.
        SaveEntry(ctx.db, other);
        break;
      }
    }
    SaveEntry(ctx.db, entry);
  });
  return Ok(true);
}

HttpResponse StartGame(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::StartGameCommand>(body);
  const std::string emailA = RequireEmail(command.PlayerAEmail);
  const std::string emailB = RequireEmail(command.PlayerBEmail);
  if (emailA == emailB)
    throw Refusal(ResultCode::NOT_ALLOWED, "Un jugador no juega contra sí mismo");
  // Either player or an administrator may start the game. In any other case the call inside is
  // sure to throw, because the caller is missing or is neither A nor an administrator; it picks
  // the fitting refusal.
  if (!ctx.caller ||
      (ctx.caller->email != emailA && ctx.caller->email != emailB && !ctx.caller->isAdmin)) {
    ctx.RequireActingFor(emailA);
  }
  const int64_t gameId = InTransaction(ctx.db, [&]() -> int64_t {
    PlayContext a = RequirePlaying(ctx, command.TournamentId, emailA);
    PlayContext b = RequirePlaying(ctx, command.TournamentId, emailB);
    // The same game asked for twice (both devices may ask): the first one is the answer.
    if (a.entry.gameId && a.entry.gameId == b.entry.gameId) return a.entry.gameId;
    for (const PlayContext* side : {&a, &b}) {
      if (!bracket::IsReadyToPlay(side->entry.state) || side->entry.hasPlayed ||
          side->entry.gameId || side->entry.round != side->tournament.currentRound) {
        throw Refusal(ResultCode::NOT_ALLOWED,
                      "El jugador " + side->user.email + " no tiene una partida para jugar ahora");
      }
    }
    // Once both entries are known to share a stage, checking the sub-tournament of A covers B as
    // well.
    if (bracket::StageOf(a.entry.state) != bracket::StageOf(b.entry.state) ||
        SubTournamentFor(a.tournament.id, a.entry.state) != command.SubTournamentId) {
      throw Refusal(ResultCode::NOT_ALLOWED, "Los jugadores no juegan en ese torneo");
    }
    // An opponent of 0 accepts anyone, so a game can start without a previous search. A pairing
    // with a third player blocks it from either side.
    if ((a.entry.opponentId && a.entry.opponentId != b.user.id) ||
        (b.entry.opponentId && b.entry.opponentId != a.user.id)) {
      throw Refusal(ResultCode::NOT_ALLOWED, "Los jugadores tienen otros rivales asignados");
    }
    Rows rows = ctx.db.Query(
        "INSERT INTO games (tournament_id, round, sub_tournament, player_a, player_b, started_at) "
        "VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
        {a.tournament.id, int64_t{a.tournament.currentRound}, int64_t{command.SubTournamentId},
         a.user.id, b.user.id, ctx.now});
    const int64_t id = rows.front().Int(0);
    // Both entries get the same game id, which is what makes a second StartGame return the
    // existing game, and each one gets the other as opponent even when no search had paired them.
    for (PlayContext* side : {&a, &b}) {
      side->entry.gameId = id;
      side->entry.hasSearched = true;
      side->entry.opponentId = side == &a ? b.user.id : a.user.id;
      SaveEntry(ctx.db, side->entry);
    }
    return id;
  });
  auto game = GameById(ctx.db, gameId);
  Model::Game wire;
  wire.Id = static_cast<int32_t>(gameId);
  wire.PlayerA = UserById(ctx.db, game->playerA)->user;
  wire.PlayerB = UserById(ctx.db, game->playerB)->user;
  // Set only when a repeated request returned a game that had ended with a winner; a game just
  // created has none.
  if (game->winnerId) wire.Winner = UserById(ctx.db, game->winnerId)->user;
  return Ok(GamePayload(std::move(wire)));
}

// Records the result of a game and its counters, but leaves the entries alone. Players move on
// through UpdatePlayerState or when AdvanceTournament closes the round.
HttpResponse EndGame(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::EndGameCommand>(body);
  const std::string winnerEmail = RequireEmail(command.WinnerEmail);
  const std::string loserEmail = RequireEmail(command.LoserEmail);
  // The same rule as in StartGame: the two players and administrators pass, and anybody else is
  // refused by the call inside.
  if (!ctx.caller || (ctx.caller->email != winnerEmail && ctx.caller->email != loserEmail &&
                      !ctx.caller->isAdmin)) {
    ctx.RequireActingFor(winnerEmail);
  }
  std::optional<Refusal> conflict;
  InTransaction(ctx.db, [&] {
    conflict.reset();
    auto game = GameById(ctx.db, command.GameId);
    if (!game || game->tournamentId != command.TournamentId) {
      throw Refusal(ResultCode::NOT_FOUND, "La partida no existe en ese torneo");
    }
    const UserRecord winner = ctx.RequireUser(winnerEmail);
    const UserRecord loser = ctx.RequireUser(loserEmail);
    const std::set<int64_t> players{game->playerA, game->playerB};
    // Both ids could be in the set and still be the same player, so equality is tested separately.
    if (winner.id == loser.id || !players.count(winner.id) || !players.count(loser.id)) {
      throw Refusal(ResultCode::NOT_ALLOWED, "Esos jugadores no jugaron esa partida");
    }
    // When nobody won, the two addresses still identify the players, but which of them was called
    // winner has no effect.
    const int64_t reported = command.NobodyWon ? 0 : winner.id;
    if (game->ended) {
      // Both devices may report the same game. An equal result is accepted without settling again,
      // so the counters rise once.
      if (game->winnerId == reported) return;  // the same result again
      ctx.log("Backend: conflicto en la partida " + std::to_string(game->id) +
              ": ya tenía resultado; se mantiene el primero");
      conflict = Refusal(ResultCode::NOT_ALLOWED, "La partida ya tiene otro resultado");
      return;
    }
    SettleGame(ctx.db, *game, reported, ctx.now);
  });
  if (conflict) throw *conflict;
  return Ok(true);
}

// Takes the code a player's device reports and checks it against the stored code and the recorded
// game. A result may arrive before EndGame or after it; whichever comes first settles the game.
HttpResponse UpdatePlayerState(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::UpdatePlayerStateCommand>(body);
  const std::string email = RequireEmail(command.UserEmail);
  ctx.RequireActingFor(email);
  std::optional<Refusal> refusal;
  InTransaction(ctx.db, [&] {
    refusal.reset();
    PlayContext play = RequirePlaying(ctx, command.TournamentId, email);
    EntryRecord& entry = play.entry;
    const int32_t to = command.PlayerStatusCode;
    // Comes before the classification, because a code repeated by the device does not have to be a
    // valid step from itself.
    if (to == entry.state) return;  // reported twice
    const auto report = bracket::ClassifyReport(entry.state, to);
    if (!report) {
      ctx.log("Backend: " + email + " informó " + std::to_string(to) + " desde " +
              std::to_string(entry.state) + " en el torneo " + std::to_string(play.tournament.id) +
              ": no corresponde");
      throw Refusal(ResultCode::NOT_ALLOWED, "El estado informado no sigue del estado actual");
    }
    std::optional<GameRecord> game;
    if (entry.gameId) game = GameById(ctx.db, entry.gameId);
    switch (*report) {
      case bracket::Report::Start:
        // A start counts only for a game that exists, is still running and belongs to the current
        // round, so a late report from an earlier round changes nothing.
        if (!game || game->ended || entry.round != play.tournament.currentRound) {
          throw Refusal(ResultCode::NOT_ALLOWED, "No hay una partida comenzada para el jugador");
        }
        entry.state = to;
        break;
      case bracket::Report::Won:
      case bracket::Report::Lost:
      case bracket::Report::Left: {
        if (!game) throw Refusal(ResultCode::NOT_ALLOWED, "El jugador no tiene una partida");
        const int64_t opponent = game->playerA == entry.userId ? game->playerB : game->playerA;
        // Losing and leaving both claim the win for the opponent; the difference between them
        // survives in the reported code alone.
        const int64_t claimed = *report == bracket::Report::Won ? entry.userId : opponent;
        // Without an EndGame so far, this report settles the game. It is then read again so the
        // comparison below works on the stored result.
        if (!game->ended) {
          SettleGame(ctx.db, *game, claimed, ctx.now);
          game = GameById(ctx.db, game->id);
        }
        // A report agrees when the recorded winner is the claimed one, or when nobody won and the
        // player does not claim a win. If the game names player 5 and player 5 reports a loss, the
        // entry is mended to a win; a claimed win in a game nobody won becomes a loss.
        if (game->winnerId != claimed && !(game->nobodyWon && *report != bracket::Report::Won)) {
          // The game already says otherwise: the recorded result wins, the report is mended.
          const bracket::Report settled =
              game->winnerId == entry.userId ? bracket::Report::Won : bracket::Report::Lost;
          // Derived from the code held before the report, so entry.state must not have been
          // overwritten yet.
          entry.state = *bracket::AfterGame(entry.state, settled);
          ctx.log("Backend: conflicto: " + email + " informó " + std::to_string(to) +
                  " pero la partida " + std::to_string(game->id) + " dice otra cosa; queda " +
                  std::to_string(entry.state));
          // Kept instead of thrown, so the mended code is committed and the client still learns
          // that its report was not accepted.
          refusal = Refusal(ResultCode::NOT_ALLOWED,
                            "El resultado informado no coincide con la partida registrada");
        } else {
          entry.state = to;
        }
        // Set for accepted and mended reports alike; it stops SearchOpponent and StartGame from
        // giving the player another game in this round.
        entry.hasPlayed = true;
        break;
      }
      case bracket::Report::TriviaRight:
      case bracket::Report::TriviaWrong:
        entry.state = to;
        break;
    }
    SaveEntry(ctx.db, entry);
    // A final can be decided by the player's own report, without waiting for the round's clock.
    // The tournament is finished in the same transaction as the code that makes the champion.
    if (bracket::IsChampion(entry.state)) {
      FinishTournament(ctx.db, play.tournament, entry.userId, ctx.now);
      ctx.log("Backend: " + email + " ganó el torneo " + std::to_string(play.tournament.id));
    }
  });
  if (refusal) throw *refusal;
  return Ok(true);
}

HttpResponse DisqualifyPlayer(Backend::Context& ctx, const std::string& body) {
  auto command = ReadCommand<Commands::DisqualifyPlayerCommand>(body);
  const std::string email = RequireEmail(command.PlayerEmail);
  ctx.RequireActingFor(email);
  InTransaction(ctx.db, [&] {
    PlayContext play = RequirePlaying(ctx, command.TournamentId, email);
    if (play.entry.gameId) {
      auto game = GameById(ctx.db, play.entry.gameId);
      // A running game is settled in favour of the rival, who would otherwise reach the end of the
      // round without a result. A finished game keeps its winner.
      if (game && !game->ended) {
        SettleGame(ctx.db, *game, game->playerA == play.user.id ? game->playerB : game->playerA,
                   ctx.now);
      }
    }
    // Replaces whatever code the player had. The entry itself stays, and so does the tournament's
    // player count.
    play.entry.state = bracket::kExcluded;
    SaveEntry(ctx.db, play.entry);
    ctx.log("Backend: " + email + " excluido del torneo " + std::to_string(play.tournament.id));
  });
  return Ok(true);
}

// Section: rounds.

void AddRound(Database& db, int64_t tournamentId, int32_t stage, int32_t number, int64_t start,
              int64_t end) {
  db.Query(
      "INSERT INTO rounds (tournament_id, stage, number, start_at, end_at) VALUES ($1, $2, $3, "
      "$4, $5)",
      {tournamentId, int64_t{stage}, int64_t{number}, start, end});
}

// Starts the next round (or ends the tournament). Runs inside a transaction.
std::vector<std::string> AdvanceTournament(Database& db, const TournamentRecord& t, int64_t now,
                                           int64_t noShowTriviaSeconds) {
  // Collects the messages instead of logging them, so a retried transaction does not report its
  // undone run. Every path adds at least one line, and Tick counts a tournament as moved when the
  // list is not empty.
  std::vector<std::string> lines;
  auto say = [&](std::string line) {
    lines.push_back("Torneo " + std::to_string(t.id) + ": " + std::move(line));
  };
  // The lists built further down hold pointers into this vector, so it must not grow or be
  // reordered after this.
  std::vector<EntryRecord> entries = EntriesOf(db, t.id);
  // Counted from the moment of advancing and not from the planned end of the last round, so a late
  // call moves the schedule and does not shorten the round.
  const int64_t roundEnd = now + t.roundSeconds;
  auto setTournament = [&](MetaTournamentState state, int32_t stage, int32_t round) {
    db.Query(
        "UPDATE tournaments SET state = $1, stage = $2, current_round = $3, round_ends_at = $4 "
        "WHERE id = $5",
        {int64_t{static_cast<int32_t>(state)}, int64_t{stage}, int64_t{round}, roundEnd, t.id});
  };
  // Puts an entry into a round with a clean slate. It erases the game and the opponent, so
  // outcomes have to be read before it is called.
  auto fresh = [&](EntryRecord& e, int32_t code, int32_t round) {
    e.state = code;
    e.round = round;
    e.hasPlayed = e.hasSearched = false;
    e.opponentId = e.gameId = 0;
    SaveEntry(db, e);
  };
  auto gameOutcome = [&](const EntryRecord& e) {
    return e.gameId ? GameOutcomeFor(GameById(db, e.gameId), e.userId) : 0;
  };
  // The round stays open for the trivia of those whose rival did not show up: as long as a
  // round lasts, at most `noShowTriviaSeconds`.
  auto waitForTrivia = [&] {
    // With 600 seconds for the trivia and rounds of 300 the wait is 300; the lower bound of 1
    // keeps the new end after `now`. Stage and round stay the same, so the next pass enters the
    // same branch.
    const int64_t seconds = std::max<int64_t>(1, std::min(noShowTriviaSeconds, t.roundSeconds));
    db.Query("UPDATE tournaments SET round_ends_at = $1 WHERE id = $2", {now + seconds, t.id});
    say("ronda " + std::to_string(t.currentRound) +
        ": hay jugadores cuyo rival no se presentó; la trivia queda abierta " +
        std::to_string(seconds) + " s");
  };

  if (t.stage == kEnrolment) {
    std::vector<EntryRecord*> paid;
    for (EntryRecord& e : entries) {
      // Code 2 is a free or paid enrolment. Other entries are deleted together with their place in
      // player_count, and that happens even when the tournament is then suspended.
      if (e.state == 2) {
        paid.push_back(&e);
      } else {
        db.Query("DELETE FROM entries WHERE id = $1", {e.id});
        db.Query("UPDATE tournaments SET player_count = player_count - 1 WHERE id = $1", {t.id});
        say("inscripción sin pagar descartada (usuario " + std::to_string(e.userId) + ")");
      }
    }
    // A suspended tournament keeps stage 0 but leaves state 0, and Tick asks for both, so it is
    // not picked up again.
    if (paid.size() < 2) {
      db.Query("UPDATE tournaments SET state = $1, round_ends_at = 0 WHERE id = $2",
               {int64_t{static_cast<int32_t>(MetaTournamentState::SUSPENDED)}, t.id});
      say("suspendido: no hay jugadores suficientes");
      return lines;
    }
    // The first round has number 0 and its players start at code 100; the brackets after it start
    // at 200 and 300.
    for (EntryRecord* e : paid) fresh(*e, 100, 0);
    setTournament(MetaTournamentState::ON_FIRST_ROUND, kFirstRound, 0);
    AddRound(db, t.id, kRoundFirst, 0, now, roundEnd);
    say("comenzó la primera ronda con " + std::to_string(paid.size()) + " jugadores");
    return lines;
  }

  if (t.stage == kFirstRound || t.stage == kBrackets) {
    // Step 1. Close the round's play: every search and game settled.
    std::vector<EntryRecord*> round;
    // A bracket that finished earlier has its champion waiting with an older round number. These
    // two are therefore recognised by their code, whatever their round.
    EntryRecord* winnersChampion = nullptr;
    EntryRecord* losersChampion = nullptr;
    for (EntryRecord& e : entries) {
      const int32_t stage = bracket::StageOf(e.state);
      if (stage == 4 && e.state == bracket::kFinalWinnersSide) winnersChampion = &e;
      if (stage == 4 && e.state == bracket::kFinalLosersSide) losersChampion = &e;
      // Leaves players of stages 1 to 3 who are in the current round. Those eliminated in an
      // earlier round keep their old number and drop out here.
      if (stage < 1 || stage > 3 || e.round != t.currentRound) continue;
      round.push_back(&e);
    }
    std::vector<bracket::RoundPlayer> view;
    for (const EntryRecord* e : round) {
      bracket::RoundPlayer player;
      player.code = e->state;
      player.searched = e->hasSearched;
      // A player counts as paired with either a rival assigned by a search or a game started
      // directly.
      player.paired = e->opponentId != 0 || e->gameId != 0;
      player.gameWinner = gameOutcome(*e);
      // gameRival is a position in `round`, valid for `view` because both are filled in the same
      // order. It keeps its default when there is no game or the rival is not in this list.
      for (size_t j = 0; e->gameId && j < round.size(); ++j) {
        if (round[j] != e && round[j]->gameId == e->gameId) player.gameRival = static_cast<int>(j);
      }
      view.push_back(player);
    }
    // closed[i] is the new code for round[i]; the loops below depend on that match.
    const std::vector<int32_t> closed = bracket::CloseRound(view);
    // Step 1.5. A player whose rival did not show up answers the trivia before the round is
    // settled: the closed codes are kept and the round ends again after the trivia's time.
    bool triviaOwed = false;
    // Only a code that has just become one owing the trivia asks for more time. Once it is saved,
    // the next pass finds it unchanged, so the same debt does not extend the round twice.
    for (size_t i = 0; i < round.size(); ++i) {
      if (bracket::OwesNoShowTrivia(closed[i]) && closed[i] != round[i]->state) triviaOwed = true;
    }
    if (triviaOwed) {
      for (size_t i = 0; i < round.size(); ++i) {
        if (closed[i] != round[i]->state) {
          round[i]->state = closed[i];
          SaveEntry(db, *round[i]);
        }
      }
      waitForTrivia();
      return lines;
    }
    // Step 1.6. What is still owed counts as wrong; each player goes on or is out.
    std::vector<EntryRecord*> winners, losers;
    for (size_t i = 0; i < round.size(); ++i) {
      EntryRecord& e = *round[i];
      // Works on the closed code. An owed trivia that was not answered in the extra time turns
      // into its wrong-answer code here.
      const int32_t settled = bracket::SettleTrivia(closed[i]);
      switch (bracket::After(settled)) {
        case bracket::Destination::Winners:
          winners.push_back(&e);
          break;
        case bracket::Destination::Losers:
          losers.push_back(&e);
          break;
        // Those who go on get their next code from carry, so the settled code is saved only for
        // the eliminated, and only if it changed.
        case bracket::Destination::Eliminated:
          if (settled != e.state) {
            e.state = settled;
            SaveEntry(db, e);
          }
      }
    }
    // Step 2. Each bracket goes on, or its last player waits for the final.
    const int32_t nextRound = t.currentRound + 1;
    // Handles one bracket: with one player left it names the champion, with more it opens the next
    // round, with none it does nothing. With 1 winner and 3 losers, the winner waits and the
    // losers play on with code 300. A champion already waiting ends the call at once.
    auto carry = [&](std::vector<EntryRecord*>& players, int32_t code, int32_t champion,
                     EntryRecord*& waiting, int32_t roundStage) {
      if (waiting) return;
      if (players.size() == 1) {
        // The champion keeps the current round number for now. `waiting` is a reference, so the
        // assignment below also sets winnersChampion or losersChampion for the checks that follow.
        fresh(*players.front(), champion, t.currentRound);
        waiting = players.front();
        say("campeón de " +
            std::string(roundStage == kRoundWinners ? "ganadores" : "segunda oportunidad") +
            ": usuario " + std::to_string(waiting->userId));
      } else if (players.size() > 1) {
        for (EntryRecord* e : players) fresh(*e, code, nextRound);
        AddRound(db, t.id, roundStage, nextRound, now, roundEnd);
      }
    };
    carry(winners, 200, bracket::kFinalWinnersSide, winnersChampion, kRoundWinners);
    carry(losers, 300, bracket::kFinalLosersSide, losersChampion, kRoundLosers);
    // A bracket is over when its champion is known or when nobody is left in it, which happens if
    // its last players were all eliminated together.
    const bool winnersOver = winnersChampion || winners.empty();
    const bool losersOver = losersChampion || losers.empty();
    if (winnersOver && losersOver) {
      // Step 3. Both brackets are over: the final, or a title without one.
      if (winnersChampion && losersChampion) {
        // Both champions may have waited since different rounds. They are given the same new
        // number because the final looks for its players by the current round.
        fresh(*winnersChampion, bracket::kFinalWinnersSide, nextRound);
        fresh(*losersChampion, bracket::kFinalLosersSide, nextRound);
        setTournament(MetaTournamentState::ON_FINAL, kFinal, nextRound);
        AddRound(db, t.id, kRoundFinal, nextRound, now, roundEnd);
        say("comenzó la final");
      } else if (winnersChampion || losersChampion) {
        // Just one bracket produced a champion, so there is nobody to play the final against and
        // the title is given without a game.
        EntryRecord* champion = winnersChampion ? winnersChampion : losersChampion;
        fresh(*champion, bracket::kWalkoverChampion, t.currentRound);
        FinishTournament(db, t, champion->userId, now);
        say("terminó sin final: ganó el usuario " + std::to_string(champion->userId));
      } else {
        FinishTournament(db, t, 0, now);
        say("terminó sin ganador");
      }
      return lines;
    }
    // Reached while at least one bracket still has a round to play. Both brackets share the round
    // number, so it rises even if one of them is only waiting.
    setTournament(MetaTournamentState::TOURNAMENT_IN_PROGRESS, kBrackets, nextRound);
    say("comenzó la ronda " + std::to_string(nextRound));
    return lines;
  }

  if (t.stage == kFinal || t.stage == kSecondFinal) {
    std::vector<EntryRecord*> finalists;
    for (EntryRecord& e : entries) {
      // The final's players have codes of stage 4 and the second final's of stage 5; the round
      // number excludes entries left from an earlier attempt.
      if (bracket::StageOf(e.state) == (t.stage == kFinal ? 4 : 5) && e.round == t.currentRound) {
        finalists.push_back(&e);
      }
    }
    // The winners' side of the final first.
    if (t.stage == kFinal && finalists.size() == 2 &&
        bracket::IsFinalWinnersSide(finalists[1]->state) &&
        !bracket::IsFinalWinnersSide(finalists[0]->state)) {
      std::swap(finalists[0], finalists[1]);
    }
    // A single finalist, for instance after the other was disqualified, wins without a game. With
    // any other count the tournament ends without a winner.
    if (finalists.size() != 2) {
      FinishTournament(db, t, finalists.size() == 1 ? finalists.front()->userId : 0, now);
      say("final sin dos jugadores: terminó");
      return lines;
    }
    EntryRecord& a = *finalists[0];
    EntryRecord& b = *finalists[1];
    // From here `a` is the winners' side in a final. In a second final both have the same code, so
    // `a` is simply the one enrolled first, and winnersSide in the outcome refers to `a`.
    const bracket::FinalOutcome outcome =
        t.stage == kFinal ? bracket::SettleFinal(a.state, a.hasSearched, gameOutcome(a), b.state,
                                                 b.hasSearched, gameOutcome(b))
                          : bracket::SettleSecondFinal(a.state, a.hasSearched, gameOutcome(a),
                                                       b.state, b.hasSearched, gameOutcome(b));
    const int32_t nextRound = t.currentRound + 1;
    switch (outcome.result) {
      // The entries are saved without `fresh`, so the game and the pairing are still there when
      // the round is settled after the trivia.
      case bracket::FinalOutcome::TriviaOwed:
        a.state = outcome.winnersSide;
        b.state = outcome.losersSide;
        SaveEntry(db, a);
        SaveEntry(db, b);
        waitForTrivia();
        return lines;
      // The stage stays the same but the round number rises, and `fresh` clears the old game so
      // that StartGame can create a new one. In a first final each side keeps its own code.
      case bracket::FinalOutcome::Replay:
        fresh(a, t.stage == kFinal ? outcome.winnersSide : bracket::kSecondFinal, nextRound);
        fresh(b, t.stage == kFinal ? outcome.losersSide : bracket::kSecondFinal, nextRound);
        setTournament(MetaTournamentState::ON_FINAL, t.stage, nextRound);
        AddRound(db, t.id, t.stage == kFinal ? kRoundFinal : kRoundSecondFinal, nextRound, now,
                 roundEnd);
        say("la final se vuelve a jugar");
        return lines;
      // Both players go on with the same code, so which bracket they came from no longer matters.
      case bracket::FinalOutcome::SecondFinal:
        fresh(a, bracket::kSecondFinal, nextRound);
        fresh(b, bracket::kSecondFinal, nextRound);
        setTournament(MetaTournamentState::ON_FINAL, kSecondFinal, nextRound);
        AddRound(db, t.id, kRoundSecondFinal, nextRound, now, roundEnd);
        say("comenzó la segunda final");
        return lines;
      // The outcomes with a champion, and the one without, leave the switch and share the code
      // below.
      default:
        break;
    }
    a.state = outcome.winnersSide;
    b.state = outcome.losersSide;
    SaveEntry(db, a);
    SaveEntry(db, b);
    // Champion refers to `a` and ChampionLosersSide to `b`; any other result ends the tournament
    // with 0, no winner.
    const int64_t winner = outcome.result == bracket::FinalOutcome::Champion             ? a.userId
                           : outcome.result == bracket::FinalOutcome::ChampionLosersSide ? b.userId
                                                                                         : 0;
    FinishTournament(db, t, winner, now);
    say(winner ? "terminó: ganó el usuario " + std::to_string(winner) : "terminó sin ganador");
    return lines;
  }
  say("no hay ronda para avanzar");
  return lines;
}

// Section: fees.

std::string PaymentMessage(int64_t tournamentId, int64_t userId, int64_t expires) {
  // The text that is signed. GetUrl and the payment page must build it identically or links stop
  // verifying. Tournament 7, user 12 and expiry 1000 give "pago|7|12|1000"; the bars keep 1 and 23
  // apart from 12 and 3.
  return "pago|" + std::to_string(tournamentId) + "|" + std::to_string(userId) + "|" +
         std::to_string(expires);
}

// Escapes both kinds of quote, so the result fits inside attribute values as well as in text.
// Working character by character keeps the added "&" from being escaped again.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string FormatFee(double fee) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(2);
  out << fee;
  std::string text = out.str();
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text[dot] = ',';
  // Thousands grouped with dots, as the fee reads in Spanish: $1.500,00.
  for (size_t at = (dot == std::string::npos ? text.size() : dot); at > 3; at -= 3) {
    // Goes from right to left, so the positions still to be visited do not shift. For 1234567,50
    // the dot goes in at 4 and then at 1, giving 1.234.567,50; with three digits or fewer the loop
    // does not run.
    text.insert(at - 3, ".");
  }
  return "$" + text;
}

// The title is escaped here but `content` is inserted as it stands, so a caller has to escape any
// stored text it puts there.
HttpResponse Page(int status, const std::string& title, const std::string& content) {
  HttpResponse response;
  response.status = status;
  response.contentType = "text/html; charset=utf-8";
  // Allows inline styles and forms posting to the same site, and nothing else. A script or an
  // image added to the page would be blocked until this policy is changed.
  response.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  // The page repeats the signed fields of the link, so it should not remain in a cache.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.body =
      "<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      HtmlEscape(title) +
      "</title><style>"
      "body{font-family:sans-serif;background:#1d3b2a;color:#222;margin:0;padding:2em 1em}"
      "main{max-width:30em;margin:auto;background:#fdf8ec;border-radius:12px;padding:1.5em 2em;"
      "box-shadow:0 4px 16px rgba(0,0,0,.4)}h1{color:#7a1f1f;font-size:1.5em}"
      "dl{display:grid;grid-template-columns:auto 1fr;gap:.4em 1em}dt{font-weight:bold}"
      "button{background:#7a1f1f;color:#fff;border:0;border-radius:8px;padding:.8em 1.6em;"
      "font-size:1.1em;cursor:pointer}.nota{color:#666;font-size:.9em}</style></head><body><main>"
      "<h1>" +
      HtmlEscape(title) + "</h1>" + content + "</main></body></html>\n";
  return response;
}

}  // namespace

// Section: the Backend object.

Backend::Backend(std::function<std::unique_ptr<Database>()> connect, BackendOptions options)
    : pool_(std::make_unique<Pool>(std::move(connect))), options_(std::move(options)) {
  // libsodium has to be initialised before its other functions are used, so this comes before any
  // request can reach the hashing or the signing.
  if (!security::Initialise()) throw std::runtime_error("libsodium no pudo iniciarse");
  if (options_.paymentSecret.size() < 32) {
    throw std::runtime_error("la clave de los enlaces de pago debe tener al menos 32 bytes");
  }
  // kPaymentPath begins with a slash, so one left at the end of the base address would be doubled
  // in the payment links.
  while (!options_.publicBaseUrl.empty() && options_.publicBaseUrl.back() == '/') {
    options_.publicBaseUrl.pop_back();
  }
  // The schema is brought up to date before the object can be used, and a failure makes the
  // constructor throw. The connection then becomes the pool's first idle one.
  Connection connection(*pool_);
  Migrate(*connection);
}

Backend::~Backend() = default;

int64_t Backend::Now() const {
  // A clock supplied in the options replaces the system time everywhere in this class; it must
  // count Unix seconds as well.
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Backend::Log(const std::string& line) const {
  if (options_.log) {
    options_.log(line);
  } else {
    std::cerr << line << "\n";
  }
}

// Turns "%41" into "A" in a single pass, so "%2541" becomes "%41" and is not decoded again. A
// broken sequence such as "%zz" is copied as it is. With `form`, a plus sign means a blank.
std::string PercentDecode(std::string_view text, bool form) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so a "%" among the last two characters is taken
    // literally and nothing is read past the end.
    if (c == '%' && i + 2 < text.size()) {
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      const int high = hex(text[i + 1]);
      const int low = hex(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += (form && c == '+') ? ' ' : c;
  }
  return out;
}

HttpResponse Backend::Handle(const HttpRequest& request) {
  // The query is dropped for routing; without a "?" find returns npos and substr keeps the whole
  // target. The payment page reads the query from the request itself.
  std::string path = request.target.substr(0, request.target.find('?'));
  try {
    if (path.rfind(kApiPrefix, 0) == 0)
      return HandleApi(request, path.substr(std::strlen(kApiPrefix)));
    if (path == kPaymentPath) return HandlePaymentPage(request);
  } catch (const DatabaseError& error) {
    // The details go to the log, while the client gets a 503 with a general text. Exceptions other
    // than DatabaseError pass through to the caller.
    Log(std::string("Backend: error de base de datos: ") + error.what());
    HttpResponse response;
    response.status = 503;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "Servicio no disponible\n";
    return response;
  }
  HttpResponse response;
  response.status = 404;
  response.contentType = "text/plain; charset=utf-8";
  response.body = "No encontrado\n";
  return response;
}

std::string Backend::ClientOf(const HttpRequest& request) const {
  // The result names the client in the throttle counters. The forwarded header is considered only
  // when the request comes from the configured proxy; anyone else could write a new name there for
  // each request and get around the limits.
  if (options_.trustedProxy.empty() || request.client != options_.trustedProxy ||
      request.forwardedFor.empty()) {
    return request.client;
  }
  // The proxy appends the address it saw: the last entry is the one it vouches for.
  const size_t comma = request.forwardedFor.rfind(',');
  // From "a, b" this takes "b". Earlier entries may have been supplied by the client and are
  // ignored.
  const std::string last = Trim(
      comma == std::string::npos ? request.forwardedFor : request.forwardedFor.substr(comma + 1));
  // An empty or oversized last entry falls back to the address of the proxy itself.
  return last.empty() || last.size() > 64 ? request.client : last;
}

HttpResponse Backend::HandleApi(const HttpRequest& request, const std::string& route) {
  // One connection serves the whole request. It is declared before ctx, which refers to it, and
  // goes back to the pool when this method returns.
  Connection connection(*pool_);
  Context ctx{*connection,       options_,     Now(),
              ClientOf(request), std::nullopt, [this](const std::string& line) { Log(line); }};
  // The caller's session, when it sent one.
  constexpr std::string_view kBearer = "Bearer ";
  // The size must exceed the prefix, so "Bearer " with nothing after it does not reach the
  // database.
  if (request.authorization.size() > kBearer.size() &&
      std::string_view(request.authorization).substr(0, kBearer.size()) == kBearer) {
    const std::string token = Trim(request.authorization.substr(kBearer.size()));
    if (token.size() <= 128) {
      // The session is found by the hash of the token and must not have expired. If nothing
      // matches, the request continues without a caller and is not refused here.
      Rows rows = ctx.db.Query(std::string("SELECT ") + kUserColumns +
                                   " FROM users WHERE id = (SELECT user_id FROM sessions WHERE "
                                   "token_hash = $1 AND expires_at > $2)",
                               {security::TokenHash(token), ctx.now});
      if (!rows.empty()) ctx.caller = ReadUser(rows.front());
    }
  }

  using Handler = HttpResponse (*)(Context&, const std::string&);
  // Ties a command to its method and its functions. GET commands receive the decoded rest of the
  // path as argument, the others the request body.
  struct RouteEntry {
    const char* name;
    bool get;
    Handler handler;
    // What a refusal answers as payload: the command's answer type.
    HttpResponse (*refuse)(int32_t, const std::string&);
  };
  // The answer type differs per command even when there is no payload, so there is one function
  // for each type. None of them captures anything, which lets them convert to the plain function
  // pointers in the table.
  auto refuseUser = [](int32_t code, const std::string& text) {
    return Answer<UserPayload>(code, text, std::nullopt);
  };
  auto refuseBool = [](int32_t code, const std::string& text) {
    return Answer<bool>(code, text, std::nullopt);
  };
  auto refuseTournaments = [](int32_t code, const std::string& text) {
    return Answer<TournamentsPayload>(code, text, std::nullopt);
  };
  auto refuseStates = [](int32_t code, const std::string& text) {
    return Answer<Services::Response_Payloads::PlayerStatesPayload>(code, text, std::nullopt);
  };
  auto refuseUrl = [](int32_t code, const std::string& text) {
    return Answer<UrlPayload>(code, text, std::nullopt);
  };
  auto refuseGame = [](int32_t code, const std::string& text) {
    return Answer<GamePayload>(code, text, std::nullopt);
  };
  // GetUrl has no handler here because it is a member that needs the payment options; the null
  // pointer marks it and the dispatch below calls it directly.
  static const RouteEntry kRoutes[] = {
      {"CreateUser", false, &CreateUser, refuseUser},
      {"EditUser", false, &EditUser, refuseUser},
      {"GetAvailableTournaments", true, &GetAvailableTournaments, refuseTournaments},
      {"GetPlayerStates", true, &GetPlayerStates, refuseStates},
      {"GetUrl", false, nullptr, refuseUrl},
      {"GetUserByEmail", true, &GetUserByEmail, refuseUser},
      {"ActivateUser", false, &ActivateUser, refuseBool},
      {"DisqualifyPlayer", false, &DisqualifyPlayer, refuseBool},
      {"EndGame", false, &EndGame, refuseBool},
      {"EnrollPlayer", false, &EnrollPlayer, refuseBool},
      {"Login", false, &Login, refuseUser},
      {"SearchOpponent", false, &SearchOpponent, refuseBool},
      {"SendCode", false, &SendCode, refuseUser},
      {"StartGame", false, &StartGame, refuseGame},
      {"UpdatePlayerState", false, &UpdatePlayerState, refuseBool},
  };
  // For "GetPlayerStates/x" the name ends at the slash and "x" becomes the argument. Without a
  // slash, the whole route is the name.
  const size_t slash = route.find('/');
  const std::string name = route.substr(0, slash);
  for (const RouteEntry& entry : kRoutes) {
    if (name != entry.name) continue;
    const bool isGet = request.method == "GET";
    // A GET command needs its argument in the path and the others must not have one. A wrong
    // method or shape leaves the loop and ends in the 404 below, like an unknown name.
    if (isGet != entry.get || (entry.get && slash == std::string::npos) ||
        (!entry.get && slash != std::string::npos)) {
      break;
    }
    try {
      if (!entry.handler) return GetUrl(ctx, request.body);
      if (!entry.get) return entry.handler(ctx, request.body);
      // The GET commands only read: one snapshot for the whole answer.
      ctx.db.BeginRead();
      HttpResponse response;
      try {
        // Decoded with form set to false, because a plus sign is a valid character in an e-mail
        // address and must not become a blank.
        response = entry.handler(ctx, PercentDecode(route.substr(slash + 1), false));
      } catch (...) {
        // Ends the snapshot on a refusal too; the connection would otherwise return to the pool
        // with a transaction still open.
        ctx.db.Rollback();
        throw;
      }
      ctx.db.Commit();
      return response;
    } catch (const Refusal& refusal) {
      // A refusal is a normal HTTP answer with its code in the body and an empty payload of the
      // command's own type.
      return entry.refuse(refusal.code(), refusal.what());
    } catch (const DatabaseError&) {
      // The connection may be unusable after such an error, so it is discarded. Handle catches the
      // rethrown error and answers 503.
      connection.MarkBroken();
      throw;
    }
  }
  HttpResponse response;
  response.status = 404;
  response.contentType = "text/plain; charset=utf-8";
  response.body = "No encontrado\n";
  return response;
}

HttpResponse Backend::GetUrl(Context& ctx, const std::string& body) {
  auto command = ReadCommand<GetUrlCommand>(body);
  const std::string email = RequireEmail(command.UserEmail);
  ctx.RequireActingFor(email);
  PlayContext play = RequirePlaying(ctx, command.TournamentId, email);
  // Code 1 is a pending fee. A player who has paid, or whose tournament is free, gets no link.
  if (play.entry.state != 1) {
    throw Refusal(ResultCode::NOT_ALLOWED, "El jugador no tiene un pago pendiente en ese torneo");
  }
  // The expiry is part of the signed text, so changing it in the link makes the signature fail.
  const int64_t expires = ctx.now + options_.paymentLinkSeconds;
  const std::string signature = security::Sign(
      options_.paymentSecret, PaymentMessage(play.tournament.id, play.user.id, expires));
  const std::string url =
      options_.publicBaseUrl + kPaymentPath + "?t=" + std::to_string(play.tournament.id) +
      "&u=" + std::to_string(play.user.id) + "&e=" + std::to_string(expires) + "&s=" + signature;
  return Ok(UrlPayload(static_cast<int32_t>(play.tournament.id), url));
}

HttpResponse Backend::HandlePaymentPage(const HttpRequest& request) {
  // The link's fields come in the query (GET) or in the form (POST).
  std::string_view fields;
  if (request.method == "GET") {
    const size_t question = request.target.find('?');
    if (question != std::string::npos)
      fields = std::string_view(request.target).substr(question + 1);
  } else if (request.method == "POST") {
    fields = request.body;
  } else {
    return Page(405, "Método no permitido", "<p>Este pedido no se puede atender.</p>");
  }
  std::map<std::string, std::string> values;
  // A key given twice keeps its last value, and a pair without "=" is skipped. Keys and values are
  // decoded as form data after the split, so an encoded "&" stays inside its value.
  while (!fields.empty()) {
    const size_t amp = fields.find('&');
    const std::string_view pair = fields.substr(0, amp);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos) {
      values[PercentDecode(pair.substr(0, equals), true)] =
          PercentDecode(pair.substr(equals + 1), true);
    }
    // For the last pair `amp` is npos, and npos + 1 wraps to 0; without this exit nothing would be
    // removed and the loop would not end.
    if (amp == std::string_view::npos) break;
    fields.remove_prefix(amp + 1);
  }
  // Gives -1 for a missing or malformed field. Eighteen digits fit in 64 bits, so stoll cannot
  // overflow, and since signs are rejected -1 cannot be a real value.
  auto number = [&](const char* key) -> int64_t {
    const std::string& text = values[key];
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return -1;
    }
    return std::stoll(text);
  };
  const int64_t tournamentId = number("t");
  const int64_t userId = number("u");
  const int64_t expires = number("e");
  // The reference stays valid while later lookups add keys, because inserting into a std::map does
  // not move its elements.
  const std::string& signature = values["s"];
  const int64_t now = Now();
  // The signature is checked before the expiry and before any database access, so a made-up link
  // learns nothing about tournaments or accounts.
  if (tournamentId < 0 || userId < 0 || expires < 0 ||
      !security::VerifySignature(options_.paymentSecret,
                                 PaymentMessage(tournamentId, userId, expires), signature)) {
    return Page(403, "Enlace no válido",
                "<p>El enlace de pago no es válido. Pedí uno nuevo desde el juego.</p>");
  }
  // The link is already expired in the very second it names.
  if (expires <= now) {
    return Page(410, "Enlace vencido",
                "<p>El enlace de pago venció. Pedí uno nuevo desde el juego, con el botón "
                "«Realizar pago» del torneo.</p>");
  }
  Connection connection(*pool_);
  Database& db = *connection;
  auto tournament = TournamentById(db, tournamentId);
  auto user = UserById(db, userId);
  // The entry is looked up only when the tournament and the user exist. Whichever of the three is
  // missing, the same 404 page follows.
  auto entry = tournament && user ? EntryOf(db, tournamentId, userId) : std::nullopt;
  if (!entry) {
    return Page(404, "Inscripción no encontrada",
                "<p>No encontramos la inscripción de este enlace.</p>");
  }
  const std::string summary = "<dl><dt>Torneo</dt><dd>" + HtmlEscape(tournament->name) +
                              "</dd><dt>Jugador</dt><dd>" + HtmlEscape(user->email) +
                              "</dd><dt>Inscripción</dt><dd>" + FormatFee(tournament->cost) +
                              "</dd></dl>";
  if (request.method == "GET") {
    // Any code other than 1 means the fee is no longer pending, including codes of a tournament
    // already being played. GET only shows the situation; the payment is recorded by POST.
    if (entry->state != 1) {
      return Page(200, "Pago registrado",
                  summary + "<p>Esta inscripción ya está paga. ¡Mucha suerte!</p>");
    }
    // The form repeats the fields as they came in the link, so the POST passes through the same
    // signature and expiry checks again.
    auto hidden = [&](const char* key, const std::string& value) {
      return std::string("<input type=\"hidden\" name=\"") + key + "\" value=\"" +
             HtmlEscape(value) + "\">";
    };
    return Page(200, "Pago de la inscripción",
                summary + "<form method=\"post\" action=\"" + std::string(kPaymentPath) + "\">" +
                    hidden("t", values["t"]) + hidden("u", values["u"]) + hidden("e", values["e"]) +
                    hidden("s", signature) + "<p><button type=\"submit\">Pagar " +
                    FormatFee(tournament->cost) +
                    "</button></p></form><p class=\"nota\">Entorno de prueba: no se cobra "
                    "dinero real.</p>");
  }
  // The sandbox payment: recorded once, and the player's code moves on from fee pending.
  const bool paidNow = InTransaction(db, [&]() -> bool {
    // Read again because the entry above was loaded outside this transaction. If the button is
    // pressed twice, the second request finds code 2, records nothing and shows the same
    // confirmation.
    auto current = EntryOf(db, tournamentId, userId);
    if (!current || current->state != 1) return false;
    db.Query(
        "INSERT INTO payments (tournament_id, user_id, amount, reference, paid_at) VALUES ($1, "
        "$2, $3, $4, $5) ON CONFLICT (tournament_id, user_id) DO NOTHING",
        {tournamentId, userId, tournament->cost, "sandbox-" + signature.substr(0, 16), now});
    // Code 2 is what AdvanceTournament looks for when the first round begins. It is saved together
    // with the payment, so neither exists without the other.
    current->state = 2;
    SaveEntry(db, *current);
    return true;
  });
  if (paidNow)
    Log("Backend: pago de prueba del usuario " + std::to_string(userId) + " en el torneo " +
        std::to_string(tournamentId));
  return Page(
      200, "Pago registrado",
      summary +
          "<p>¡Listo! Tu inscripción quedó confirmada. Volvé al juego para ver el torneo.</p>");
}

// Does the periodic work: cleaning up, then advancing the tournaments whose time has come. Returns
// how many moved. Each one has its own transaction, so an error stops the run but keeps those
// already advanced.
int Backend::Tick() {
  Connection connection(*pool_);
  Database& db = *connection;
  const int64_t now = Now();
  // What no longer counts: expired sessions and codes, throttling events out of the window.
  db.Query("DELETE FROM sessions WHERE expires_at <= $1", {now});
  // An expired code stays a day, so that using it still answers "expired" (604).
  db.Query("DELETE FROM activation_codes WHERE expires_at <= $1", {now - 86400});
  // Deletes exactly the events that ThrottleCount no longer counts, so the clean-up cannot shorten
  // a limit.
  db.Query("DELETE FROM throttle_events WHERE at <= $1", {now - options_.throttleWindowSeconds});
  // Due are open enrolments whose start date has passed, and rounds whose time is over. Finished
  // tournaments have stage 5 and suspended ones another state, so neither appears.
  Rows due = db.Query(
      "SELECT id FROM tournaments WHERE (stage = 0 AND state = 0 AND start_date <= $1) OR "
      "(stage BETWEEN 1 AND 4 AND round_ends_at <= $1)",
      {now});
  int moved = 0;
  for (const Row& row : due) {
    std::vector<std::string> lines = InTransaction(db, [&] {
      // The list was read outside this transaction. With two processes ticking together, the
      // second finds a later round end, fails the test below and does nothing, so a round is not
      // advanced twice.
      auto t = TournamentById(db, row.Int(0));
      // Another process may have moved it first.
      if (!t || !((t->stage == kEnrolment && t->state == 0 && t->startDate <= now) ||
                  (t->stage >= kFirstRound && t->stage <= kSecondFinal && t->roundEndsAt <= now))) {
        return std::vector<std::string>{};
      }
      return AdvanceTournament(db, *t, now, options_.noShowTriviaSeconds);
    });
    // Logged after the commit, so the log does not announce a round that was rolled back.
    for (const auto& line : lines) Log("Backend: " + line);
    if (!lines.empty()) ++moved;
  }
  return moved;
}

// Section: administration and the outbox.

int32_t Backend::CreateTournament(const TournamentSettings& settings) {
  // Problems here are reported as runtime_error and not as Refusal, since this is called directly
  // and not through a route that turns refusals into answers.
  if (Trim(settings.name).empty()) throw std::runtime_error("el torneo necesita un nombre");
  if (settings.maxPlayers < 2) throw std::runtime_error("el torneo necesita al menos 2 lugares");
  // NaN is not less than 0, so the finite test is needed to keep it out, as it is for infinity.
  if (settings.registrationCost < 0 || !std::isfinite(settings.registrationCost)) {
    throw std::runtime_error("el costo de inscripción no es válido");
  }
  // Enrolment may end in the same second the tournament starts, but not later: AdvanceTournament
  // discards unpaid entries at the start and allows no new players afterwards.
  if (settings.registrationEnd <= settings.registrationStart ||
      settings.startDate < settings.registrationEnd) {
    throw std::runtime_error(
        "las fechas deben ser: inicio de inscripción < fin de inscripción <= comienzo");
  }
  if (settings.roundSeconds < 60) throw std::runtime_error("cada ronda dura al menos un minuto");
  Connection connection(*pool_);
  // State, stage, current round and the counters are not named, so a new tournament gets the
  // table's defaults for them.
  Rows rows = connection->Query(
      "INSERT INTO tournaments (name, description, prize, max_players, registration_cost, flor, "
      "points_per_game, registration_start, registration_end, start_date, round_seconds) VALUES "
      "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING id",
      {settings.name, settings.description, settings.prize, int64_t{settings.maxPlayers},
       settings.registrationCost, int64_t{settings.flor}, settings.pointsPerGame,
       settings.registrationStart, settings.registrationEnd, settings.startDate,
       settings.roundSeconds});
  return static_cast<int32_t>(rows.front().Int(0));
}

std::vector<std::string> Backend::ListTournaments() {
  Connection connection(*pool_);
  std::vector<std::string> lines;
  // Indexed by tournaments.state, 0 to 6, so the order must follow the values of
  // MetaTournamentState. The line below prints "?" for a value outside that range and does not
  // read past the array.
  static const char* kStates[] = {"inscripción abierta", "primera ronda", "en curso",    "final",
                                  "terminado",           "suspendido",    "reprogramado"};
  for (const Row& row : connection->Query(std::string("SELECT ") + kTournamentColumns +
                                          " FROM tournaments t ORDER BY t.id")) {
    const TournamentRecord t = ReadTournament(row);
    std::ostringstream line;
    line << t.id << "\t" << t.name << "\t" << t.players << "/" << t.maxPlayers << "\t"
         << FormatFee(t.cost) << "\t" << (t.state >= 0 && t.state <= 6 ? kStates[t.state] : "?")
         << "\tronda " << t.currentRound;
    if (t.winnerId) line << "\tganador " << t.winnerId;
    lines.push_back(line.str());
  }
  return lines;
}

std::vector<std::string> Backend::ListUsers() {
  Connection connection(*pool_);
  std::vector<std::string> lines;
  // The left join gives one line per enrolment and still one for a user without any, whose
  // tournament columns are NULL.
  for (const Row& row : connection->Query(
           "SELECT u.id, u.email, u.nick, u.is_admin, e.tournament_id, e.state, e.round FROM users "
           "u "
           "LEFT JOIN entries e ON e.user_id = u.id ORDER BY u.id, e.tournament_id")) {
    std::ostringstream line;
    line << row.Int(0) << "\t" << row.Text(1) << "\t" << row.Text(2)
         << (row.Int(3) ? "\tadministrador" : "");
    if (!row.IsNull(4)) {
      line << "\ttorneo " << row.Int(4) << ": estado " << row.Int(5) << ", ronda " << row.Int(6);
    }
    lines.push_back(line.str());
  }
  return lines;
}

// Moves a tournament on at once, whatever its start date or round end says. It uses the same step
// as Tick, so a round can still stay open for trivia. The messages are returned and not logged.
std::vector<std::string> Backend::Advance(int32_t tournamentId) {
  Connection connection(*pool_);
  Database& db = *connection;
  const int64_t now = Now();
  return InTransaction(db, [&] {
    auto t = TournamentById(db, tournamentId);
    if (!t) throw std::runtime_error("no existe el torneo " + std::to_string(tournamentId));
    // AdvanceTournament would treat a suspended tournament as one in enrolment, because its stage
    // is still 0, so it has to be stopped here.
    if (t->stage == kFinished || t->state == static_cast<int32_t>(MetaTournamentState::SUSPENDED)) {
      throw std::runtime_error("el torneo " + std::to_string(tournamentId) + " ya terminó");
    }
    return AdvanceTournament(db, *t, now, options_.noShowTriviaSeconds);
  });
}

// "Pending" means not sent, whatever the number of attempts, so mails that PendingMail no longer
// offers still appear in this list.
std::vector<std::string> Backend::Outbox(bool pendingOnly) {
  Connection connection(*pool_);
  std::vector<std::string> lines;
  for (const Row& row :
       connection->Query(std::string("SELECT id, recipient, subject, body, sent_at FROM outbox ") +
                         (pendingOnly ? "WHERE sent_at IS NULL " : "") + "ORDER BY id")) {
    lines.push_back("#" + row.Text(0) + " para " + row.Text(1) +
                    (row.IsNull(4) ? " (pendiente)" : " (enviado)") + "\nAsunto: " + row.Text(2) +
                    "\n" + row.Text(3));
  }
  return lines;
}

void Backend::MakeAdmin(const std::string& email) {
  auto normalised = NormaliseEmail(email);
  if (!normalised) throw std::runtime_error("el e-mail no es válido");
  Connection connection(*pool_);
  // RETURNING makes the update give back a row when it matched, which is how an address without an
  // account is noticed.
  Rows rows = connection->Query("UPDATE users SET is_admin = 1 WHERE email = $1 RETURNING id",
                                {*normalised});
  if (rows.empty()) throw std::runtime_error("no hay una cuenta con el e-mail " + *normalised);
}

// Returns the oldest unsent mails first and leaves out those with ten attempts. Nothing is
// reserved by reading, so a mail is offered again until MarkMailSent or MarkMailFailed records
// what happened to it.
std::vector<Backend::Mail> Backend::PendingMail(int limit) {
  Connection connection(*pool_);
  std::vector<Mail> mails;
  for (const Row& row : connection->Query("SELECT id, recipient, subject, body FROM outbox WHERE "
                                          "sent_at IS NULL AND attempts < 10 "
                                          "ORDER BY id LIMIT $1",
                                          {int64_t{limit}})) {
    mails.push_back(Mail{row.Int(0), row.Text(1), row.Text(2), row.Text(3)});
  }
  return mails;
}

void Backend::MarkMailSent(int64_t id) {
  Connection connection(*pool_);
  // A value in sent_at takes the mail out of PendingMail for good.
  connection->Query("UPDATE outbox SET sent_at = $1, attempts = attempts + 1 WHERE id = $2",
                    {Now(), id});
}

void Backend::MarkMailFailed(int64_t id, const std::string& error) {
  Connection connection(*pool_);
  // The mail remains unsent and is offered again until its tenth failed attempt. The error
  // replaces the previous one and is cut to 500 bytes.
  connection->Query("UPDATE outbox SET attempts = attempts + 1, last_error = $1 WHERE id = $2",
                    {error.substr(0, 500), id});
}

}  // namespace truco::backend
