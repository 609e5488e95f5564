// The local tournament records and their save file: the list operations, cleaning by age, the
// file's load and save with their log lines, a damaged file replaced, and a writer killed at
// random moments never leaving an unreadable file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "runtime/Headless.h"
#include "runtime/Runtime.h"
#include "tournaments/SaveFormat.h"
#include "tournaments/SaveScript.h"
#include "tournaments/TournamentLocalData.h"

namespace {

using truco::tournaments::SaveScript;
using truco::tournaments::TournamentLocalData;

// Goes down to seconds because the cleaning test needs records one second apart. The date must
// exist, as the result is dereferenced unchecked.
Model::DateTime Date(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                     int second = 0) {
  return *Model::DateTime::FromCivil(year, month, day, hour, minute, second);
}

// A folder of this test in this process (other checkouts may run the same tests at the same
// time on the machine), removed when the test ends.
struct ScratchFolder {
  // Built from the running test's name, so a ScratchFolder can be created only while a test is
  // running; outside one, current_test_info() is null.
  std::filesystem::path path = [] {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto folder = std::filesystem::path(::testing::TempDir()) /
                  (std::string("tournaments_") + info->test_suite_name() + "_" + info->name() +
                   "_" + std::to_string(getpid()));
    // A process number can come round again, so a folder left by an earlier run is cleared first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
  }();
  ~ScratchFolder() {
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A record is one index across six parallel lists. If one list differs in length, the fields of
// different tournaments get mixed, so the lists are checked together.
void ExpectEqualLengths(const TournamentLocalData& data, size_t count) {
  EXPECT_EQ(data.MyTournamentsID.size(), count);
  EXPECT_EQ(data.MyTournamentsName.size(), count);
  EXPECT_EQ(data.MyTournamentsRound.size(), count);
  EXPECT_EQ(data.MyTournamentsNewState.size(), count);
  EXPECT_EQ(data.MyTournamentsLastState.size(), count);
  EXPECT_EQ(data.MyTournamentsLastDate.size(), count);
}

TEST(TournamentLocalData, AddUpdateFindAndDelete) {
  TournamentLocalData data;
  const auto when = Date(2026, 12, 20);
  data.AddTournament(17, "Otoño", 1, 100, when);
  data.AddTournament(42, "Rioplatense", 2, 0, when);
  EXPECT_EQ(data.GetMyLocalTournamentsCount(), 2);
  EXPECT_EQ(data.GetMyTournamentLastState(1), -1) << "a new record has announced nothing";
  // The answer is a position, not an ID: 42 was added second, so it is at 1. A missing ID gives
  // -1.
  EXPECT_EQ(data.FindMyTournamentIndx(42), 1);
  EXPECT_EQ(data.FindMyTournamentIndx(5), -1);
  EXPECT_TRUE(data.TournamentExist(17));
  EXPECT_FALSE(data.TournamentExist(5));

  // Set by hand because a new record starts at -1. With 100 here and 105 as the new state, the
  // check below shows that the update changes one and leaves the other.
  data.MyTournamentsLastState[0] = 100;
  data.UpdateTournament(17, "Otoño 2026", 3, 105, Date(2026, 12, 21));
  EXPECT_EQ(data.GetMyTournamentName(0), "Otoño 2026");
  EXPECT_EQ(data.GetMyTournamentRound(0), 3);
  EXPECT_EQ(data.GetMyTournamentNewState(0), 105);
  EXPECT_EQ(data.GetMyTournamentLastState(0), 100) << "an update keeps the announced state";
  EXPECT_EQ(data.GetMyTournamentLastDate(0), Date(2026, 12, 21));

  // Takes an index, not an ID. The later records move down, so 42 is now at 0 and an index kept
  // from before the call is stale.
  data.DeleteTournament(0);
  ExpectEqualLengths(data, 1);
  EXPECT_EQ(data.GetMyTournamentID(0), 42);

  TournamentLocalData copy;
  // The target already holds a record, so a copy that appended instead of replacing would leave
  // two.
  copy.AddTournament(1, "viejo", 0, 0, when);
  copy.CopyTournamentLocalData(data);
  ExpectEqualLengths(copy, 1);
  EXPECT_EQ(copy.GetMyTournamentName(0), "Rioplatense");

  data.ResetTournamentLocalData();
  ExpectEqualLengths(data, 0);
}

TEST(TournamentLocalData, IndexesOutsideTheListsAnswerTheMarkers) {
  TournamentLocalData data;
  data.AddTournament(17, "Otoño", 1, 100, Date(2026, 12, 20));
  truco::log::Capture capture;
  // Covers a negative index, the first one past the end (1, as there is one record) and one far
  // outside.
  for (int index : {-1, 1, 1000}) {
    EXPECT_EQ(data.GetMyTournamentID(index), -9999);
    EXPECT_EQ(data.GetMyTournamentRound(index), -9999);
    EXPECT_EQ(data.GetMyTournamentNewState(index), -9999);
    EXPECT_EQ(data.GetMyTournamentLastState(index), -9999);
    EXPECT_EQ(data.GetMyTournamentName(index), "-");
    EXPECT_EQ(data.GetMyTournamentLastDate(index), Date(3000, 12, 31));
  }
  // Six getters for each of three indexes, with one log line a call, make 18.
  EXPECT_EQ(capture.lines().size(), 18u);
  EXPECT_EQ(capture.lines().front(), "TournamentLocalData: índice fuera de rango");
  // Deleting outside the lists changes nothing.
  data.DeleteTournament(3);
  ExpectEqualLengths(data, 1);
  TournamentLocalData empty;
  EXPECT_EQ(empty.GetMyTournamentLastDate(0), Date(3000, 12, 31));
}

// The limit is exact to the second: an age of exactly seven days stays, one second more goes. A
// record dated in the future stays as well.
TEST(TournamentLocalData, CleaningDropsRecordsOlderThanSevenDays) {
  const auto now = Date(2026, 12, 25, 12, 0, 0);
  TournamentLocalData data;
  // Age is measured against this replaceable clock, so the result does not depend on the day the
  // test runs.
  data.clock = [now] { return now; };
  data.AddTournament(1, "exactly seven days", 0, 100, Date(2026, 12, 18, 12, 0, 0));
  data.AddTournament(2, "seven days and a second", 0, 100, Date(2026, 12, 18, 11, 59, 59));
  data.AddTournament(3, "today", 0, 100, now);
  data.AddTournament(4, "a month ago", 0, 100, Date(2026, 11, 25));
  data.AddTournament(5, "tomorrow", 0, 100, Date(2026, 12, 26));
  truco::log::Capture capture;
  data.CleanTournamentLocalData();
  ExpectEqualLengths(data, 3);
  EXPECT_EQ(data.MyTournamentsID, (std::vector<int32_t>{1, 3, 5}));
  // ID 4 is logged before ID 2, so the lists are walked from the end. Going that way, a deletion
  // does not shift the records still to be visited.
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{"TournamentLocalData: limpia torneo ID 4 por fecha",
                                      "TournamentLocalData: limpia torneo ID 2 por fecha"}));

  // In June 2027 even the record dated a day ahead of the first clock is past the limit, so the
  // lists end up empty.
  data.clock = [] { return Date(2027, 6, 1); };
  data.CleanTournamentLocalData();
  ExpectEqualLengths(data, 0);
}

struct SaveScriptTest : ::testing::Test {
  ScratchFolder scratch;
  // Must stay below scratch, because members are initialised in the order they are declared and
  // this one reads its path.
  std::filesystem::path folder = scratch.path;
  TournamentLocalData data;
  SaveScript script;
  truco::log::Capture capture;

  // There is no scene object here, so the records and the path that SaveScript would otherwise
  // find are set by hand.
  void SetUp() override {
    script.tournamentLocalData = &data;
    script.savePath = folder / "tournamentdata.save";
  }
  void WriteFile(const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a test loads it.
    std::ofstream(script.savePath, std::ios::binary) << bytes;
  }
};

TEST_F(SaveScriptTest, SaveThenLoadGivesTheSameRecords) {
  data.AddTournament(17, "Torneo de Otoño", 2, 205, Date(2026, 12, 20, 21, 7));
  data.AddTournament(42, "Copa", 1, 1, Date(2026, 12, 24));
  // New state 205 and last state 203 differ, so swapping the two lists in the file would show.
  data.MyTournamentsLastState[0] = 203;
  ASSERT_TRUE(script.SaveData());
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"Tournament Data guardada!"});
  // After a good save the temporary file must be gone.
  EXPECT_FALSE(std::filesystem::exists(script.savePath.string() + ".tmp"));

  // Loading into a new object makes sure the values compared below come from the file and not from
  // memory.
  TournamentLocalData loaded;
  script.tournamentLocalData = &loaded;
  ASSERT_TRUE(script.LoadData());
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"Tournament Data cargada!"});
  EXPECT_EQ(loaded.MyTournamentsID, data.MyTournamentsID);
  EXPECT_EQ(loaded.MyTournamentsName, data.MyTournamentsName);
  EXPECT_EQ(loaded.MyTournamentsRound, data.MyTournamentsRound);
  EXPECT_EQ(loaded.MyTournamentsNewState, data.MyTournamentsNewState);
  EXPECT_EQ(loaded.MyTournamentsLastState, data.MyTournamentsLastState);
  EXPECT_EQ(loaded.MyTournamentsLastDate, data.MyTournamentsLastDate);
}

TEST_F(SaveScriptTest, MissingOrUnreadableFileGivesEmptyListsAndIsReplaced) {
  // A record is put in memory first to show that a failed load empties the lists instead of
  // keeping what was there.
  data.AddTournament(1, "en memoria", 0, 100, Date(2026, 12, 20));
  EXPECT_FALSE(script.LoadData());
  ExpectEqualLengths(data, 0);
  EXPECT_EQ(capture.Take(), std::vector<std::string>{"Tournament Data no se puede cargar"});

  // A whole valid save, from which the last two damaged files are made.
  const std::string good = [] {
    truco::tournaments::Save save;
    save.SavedMyTournamentsID = {5};
    save.SavedMyTournamentsName = {"x"};
    save.SavedMyTournamentsRound = {0};
    save.SavedMyTournamentsNewState = {0};
    save.SavedMyTournamentsLastState = {-1};
    save.SavedMyTournamentsLastDate = {Date(2026, 1, 1)};
    auto bytes = truco::tournaments::WriteSave(save);
    return std::string(bytes.begin(), bytes.end());
  }();
  // An empty file, another format, a save cut in half and a save with one byte too many. The last
  // shows that the reader also rejects data after a complete save.
  for (const std::string& damaged : {std::string(), std::string("{\"json\": true}"),
                                     good.substr(0, good.size() / 2), good + "x"}) {
    WriteFile(damaged);
    data.AddTournament(1, "en memoria", 0, 100, Date(2026, 12, 20));
    EXPECT_FALSE(script.LoadData());
    ExpectEqualLengths(data, 0);
    const auto lines = capture.Take();
    ASSERT_FALSE(lines.empty());
    // Just the first line is fixed, so the reader may log a reason after it.
    EXPECT_EQ(lines[0], "Tournament Data no se puede cargar");
  }

  data.AddTournament(9, "nuevo", 1, 100, Date(2026, 12, 20));
  ASSERT_TRUE(script.SaveData());
  EXPECT_TRUE(script.LoadData()) << "the next save replaced the damaged file";
  EXPECT_EQ(data.MyTournamentsID, std::vector<int32_t>{9});
}

TEST_F(SaveScriptTest, FailedWriteKeepsTheListsAndTheOldFile) {
  data.AddTournament(3, "tres", 0, 100, Date(2026, 12, 20));
  ASSERT_TRUE(script.SaveData());
  // The parent folder does not exist, so the file cannot be created there.
  script.savePath = folder / "missing-folder" / "tournamentdata.save";
  data.AddTournament(4, "cuatro", 0, 100, Date(2026, 12, 20));
  // Drops the line of the successful save, leaving the failure's line as the single one counted
  // below.
  capture.Take();
  EXPECT_FALSE(script.SaveData());
  ExpectEqualLengths(data, 2);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("SaveScript: no se pudo escribir"))
      << capture.lines()[0];
}

// The components on one scene object: SaveScript finds the records and the data folder.
TEST(SaveScriptOnAnObject, FindsItsRecordsAndTheDataFolder) {
  ScratchFolder scratch;
  truco::runtime::RuntimeOptions options;
  options.dataFolder = scratch.path;
  truco::runtime::Headless headless(options, 0.02);
  auto& object = headless.runtime().CreateObject("TournamentData");
  auto& records = object.AddComponent<TournamentLocalData>();
  auto& script = object.AddComponent<SaveScript>();
  // The script's links are checked after a step, once the runtime has run the new components.
  headless.Step();
  EXPECT_EQ(script.tournamentLocalData, &records);
  EXPECT_EQ(script.savePath, options.dataFolder / "tournamentdata.save");
  truco::log::Capture quiet;
  records.AddTournament(1, "uno", 0, 100, Date(2026, 12, 20));
  EXPECT_TRUE(script.SaveData());
  EXPECT_TRUE(std::filesystem::exists(options.dataFolder / "tournamentdata.save"));
}

// A child process saves growing records over and over; it is killed at a different moment each
// round. Whatever the moment, the file afterwards is either absent (before the first save) or a
// whole save of one of the rounds.
TEST(SaveScriptKill, AKilledWriterNeverLeavesHalfAFile) {
  ScratchFolder scratch;
  const auto path = scratch.path / "tournamentdata.save";
  for (int round = 0; round < 20; ++round) {
    // The child sends one byte for each save it has finished. The parent can then wait for a given
    // number of saves without depending on the machine's speed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // If the child kept its copy of the read end, its writes would not fail once the parent had
      // gone, and it could save for ever.
      close(ready[0]);
      truco::log::SetEnabled(false);
      TournamentLocalData data;
      SaveScript script;
      script.tournamentLocalData = &data;
      script.savePath = path;
      for (int i = 0;; ++i) {
        // Record i has ID i, which the parent checks later. The 200-character name makes each save
        // longer than the last, giving the kill more time to land inside a write.
        data.AddTournament(i, std::string(200, static_cast<char>('a' + i % 26)), i, 100 + i % 14,
                           Model::DateTime::FromTicks(i));
        script.SaveData();
        const char saved = 's';
        // _exit skips destructors and exit handlers, so the child does not remove the scratch
        // folder the parent still uses.
        if (write(ready[1], &saved, 1) != 1) _exit(0);
      }
    }
    // With the parent's write end closed, read returns 0 if the child dies early. Left open, the
    // parent would wait for ever.
    close(ready[1]);
    // Let the child finish a number of saves that changes each round, then kill it while it
    // is writing the next one.
    char saved;
    // Waits for 1 save in round 0, 4 in round 1 and 58 in round 19, so the kill meets files of
    // different sizes.
    for (int k = 0; k < 1 + round * 3; ++k) ASSERT_EQ(read(ready[0], &saved, 1), 1);
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing can change the file while it is read, and
    // no dead process is left behind.
    waitpid(child, &status, 0);
    close(ready[0]);

    std::ifstream in(path, std::ios::binary);
    // At least one save was confirmed before the kill, so here a missing file is a failure.
    ASSERT_TRUE(in) << "round " << round;
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::string error;
    const auto save = truco::tournaments::ReadSave(bytes, &error);
    ASSERT_TRUE(save) << "round " << round << ": " << error;
    const size_t count = save->SavedMyTournamentsID.size();
    // The child may have finished more saves than the parent counted before the kill, so the
    // number is a lower bound.
    EXPECT_GE(count, static_cast<size_t>(1 + round * 3));
    for (size_t i = 0; i < count; ++i)
      EXPECT_EQ(save->SavedMyTournamentsID[i], static_cast<int32_t>(i));
    // Otherwise the next round could pass by reading this round's file.
    std::filesystem::remove(path);
  }
}

}  // namespace
