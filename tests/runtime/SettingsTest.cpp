// Stored settings across restarts, damaged files and killed writers; the credential store's
// file fallback; the device's identifier and web addresses.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "RuntimeTestSupport.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "runtime/CredentialStore.h"
#include "runtime/Platform.h"
#include "runtime/Settings.h"

namespace truco::runtime::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs `body` in a child process (for process-wide limits and identities) and returns what it
// reports: empty when every check in it held.
std::string InChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "pipe";
  const pid_t child = fork();
  if (child < 0) return "fork";
  if (child == 0) {
    close(pipeEnds[0]);
    const std::string report = body();
    const ssize_t written = write(pipeEnds[1], report.data(), report.size());
    _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string report;
  char buffer[512];
  ssize_t got = 0;
  while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
    report.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (the child failed)";
  return report;
}

// Collects failed checks of a child as text.
struct ChildChecks {
  std::ostringstream failures;
  void Check(bool held, const std::string& what) {
    if (!held) failures << what << "; ";
  }
  std::string Report() const { return failures.str(); }
};

void SetFileSizeLimit(rlim_t bytes) {
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

std::string Content(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(SettingsTest, ValuesSurviveARestartAndKeepTheirTypes) {
  const auto file = FreshFolder("settings") / "settings.db";
  {
    Settings settings(file);
    ASSERT_TRUE(settings.ok());
    EXPECT_TRUE(settings.SetInt("points", 30));
    EXPECT_TRUE(settings.SetInt("min", INT32_MIN));
    EXPECT_TRUE(settings.SetString("nick", "Ñandú ¿Juan?"));
    EXPECT_TRUE(settings.SetString("empty", ""));
    EXPECT_TRUE(settings.SetInt("points", 15));  // replaced, not added
  }
  Settings settings(file);
  EXPECT_EQ(settings.GetInt("points", -1), 15);
  EXPECT_EQ(settings.GetInt("min"), INT32_MIN);
  EXPECT_EQ(settings.GetString("nick"), "Ñandú ¿Juan?");
  EXPECT_TRUE(settings.HasKey("empty"));
  EXPECT_EQ(settings.GetString("empty", "x"), "");
  // Missing keys and keys of the other type give the default.
  EXPECT_EQ(settings.GetInt("missing", -1), -1);
  EXPECT_EQ(settings.GetString("points", "e-mail"), "e-mail");
  EXPECT_EQ(settings.GetInt("nick", -1), -1);
  EXPECT_TRUE(settings.DeleteKey("nick"));
  EXPECT_FALSE(settings.HasKey("nick"));
}

TEST(SettingsTest, ADamagedFileGivesDefaultsAndADiagnosticLine) {
  const auto folder = FreshFolder("damaged");
  const auto file = folder / "settings.db";
  {
    Settings settings(file);
    settings.SetInt("points", 30);
  }
  {
    std::ofstream garbage(file, std::ios::binary | std::ios::trunc);
    garbage << std::string(4096, '\x5a') << "esto no es una base de datos";
  }
  std::filesystem::remove(file.string() + "-wal");
  log::Capture capture;
  Settings settings(file);
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings.GetInt("points", 15), 15);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], HasSubstr("dañado"));
  EXPECT_TRUE(std::filesystem::exists(file.string() + ".damaged"));
  EXPECT_TRUE(settings.SetInt("points", 30));
  EXPECT_EQ(Settings(file).GetInt("points"), 30);
}

// With no room to write (a file-size limit of 0, so every write and every growth of a file
// fails), first at opening and then in the middle of a run: the file is kept as it is, what it
// holds is read, changes hold in memory with one diagnostic line, and they are written out by
// the first write after room returns.
TEST(SettingsTest, NoRoomToWriteKeepsTheFileAndWritesOutWhenRoomReturns) {
  const auto folder = FreshFolder("full");
  const auto file = folder / "settings.db";
  {
    Settings settings(file);
    settings.SetString("nick", "Ñandú");
    settings.SetInt("points", 30);
  }
  const std::string before = Content(file);
  const std::string report = InChild([&] {
    ChildChecks checks;
    signal(SIGXFSZ, SIG_IGN);
    {
      SetFileSizeLimit(0);
      log::Capture capture;
      Settings settings(file);
      checks.Check(!settings.ok(), "opened for writing with no room");
      checks.Check(settings.GetString("nick") == "Ñandú", "nick not read");
      checks.Check(!settings.SetInt("points", 15), "a write reported as committed");
      checks.Check(settings.GetInt("points") == 15, "the change did not hold");
      checks.Check(settings.SetString("flor", "si") == false, "second write committed");
      checks.Check(capture.lines().size() == 1, "not one diagnostic line");
      for (const std::string& line : capture.lines()) {
        checks.Check(line.find("dañado") == std::string::npos, "taken for damaged: " + line);
        checks.Check(line.find("no se puede escribir") != std::string::npos, "line: " + line);
      }
      checks.Check(Content(file) == before, "the file changed");
      SetFileSizeLimit(RLIM_INFINITY);
      checks.Check(settings.SetInt("games", 1), "not written once room returned");
      checks.Check(!settings.hasUnsavedChanges(), "changes left unsaved");
    }
    {
      Settings settings(file);
      SetFileSizeLimit(0);
      log::Capture capture;
      checks.Check(!settings.SetString("nick", "Tabirel"), "mid-run write committed");
      checks.Check(settings.GetString("nick") == "Tabirel", "mid-run change lost");
      checks.Check(settings.GetInt("games") == 1, "value unreadable after a failed write");
      checks.Check(!settings.DeleteKey("flor") && !settings.HasKey("flor"), "delete lost");
      checks.Check(capture.lines().size() == 1, "not one diagnostic line mid-run");
      SetFileSizeLimit(RLIM_INFINITY);
      // Written out when the store closes, even with no further change.
    }
    return checks.Report();
  });
  EXPECT_EQ(report, "");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
  Settings settings(file);
  EXPECT_TRUE(settings.ok());
  EXPECT_EQ(settings.GetString("nick"), "Tabirel");
  EXPECT_EQ(settings.GetInt("points"), 15);
  EXPECT_EQ(settings.GetInt("games"), 1);
  EXPECT_FALSE(settings.HasKey("flor"));
}

// A data folder nobody may write in (as root the check runs as the user "nobody", who owns the
// folder but has no write permission on it).
TEST(SettingsTest, ReadOnlyFolderIsNotTakenForADamagedFile) {
  const auto folder = FreshFolder("readonly");
  const auto file = folder / "settings.db";
  {
    Settings settings(file);
    settings.SetString("nick", "Ñandú");
  }
  const std::string report = InChild([&]() -> std::string {
    if (geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (chown(folder.c_str(), kNobody, kNobody) != 0 ||
          chown(file.c_str(), kNobody, kNobody) != 0 || setgid(kNobody) != 0 ||
          setuid(kNobody) != 0) {
        return "could not become nobody";
      }
    }
    if (chmod(folder.c_str(), 0500) != 0) return "chmod";
    ChildChecks checks;
    log::Capture capture;
    Settings settings(file);
    checks.Check(settings.GetString("nick") == "Ñandú", "nick not read");
    checks.Check(!settings.SetString("nick", "Tabirel"), "write reported as committed");
    checks.Check(settings.GetString("nick") == "Tabirel", "the change did not hold");
    checks.Check(capture.lines().size() == 1, "not one diagnostic line");
    for (const std::string& line : capture.lines()) {
      checks.Check(line.find("dañado") == std::string::npos, "taken for damaged: " + line);
    }
    return checks.Report();
  });
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(report, "");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".damaged"));
  EXPECT_EQ(Settings(file).GetString("nick"), "Ñandú");
}

TEST(SettingsTest, DataFolderAndDatabaseFilesArePrivateWhateverTheUmask) {
  const auto folder = FreshFolder("private");
  const mode_t previous = umask(0);
  const auto data = folder / "share" / "truco";
  ASSERT_TRUE(CreatePrivateFolder(data));
  {
    Settings settings(data / "settings.db");
    ASSERT_TRUE(settings.SetString("email", "ana@example.org"));
    for (const char* name : {"settings.db", "settings.db-wal", "settings.db-shm"}) {
      EXPECT_EQ(ModeOf(data / name), 0600u) << name;
    }
  }
  EXPECT_EQ(ModeOf(folder / "share"), 0700u);
  EXPECT_EQ(ModeOf(data), 0700u);
  // A file left by an older version with wider permissions is narrowed when opened.
  chmod((data / "settings.db").c_str(), 0644);
  EXPECT_EQ(Settings(data / "settings.db").GetString("email"), "ana@example.org");
  EXPECT_EQ(ModeOf(data / "settings.db"), 0600u);
  umask(previous);
}

// A child process commits values in a loop and reports each commit on a pipe; it is killed at
// a random moment (after a random number of reported commits). Every reported value must be
// there afterwards and the store must open.
TEST(SettingsTest, KilledWritersLoseNoCommittedValue) {
  const auto file = FreshFolder("killed") / "settings.db";
  SeededRandom random(20240601);
  int32_t expected = 0;
  for (int round = 0; round < 200; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeEnds[0]);
      Settings settings(file);
      int32_t next = settings.GetInt("counter", 0);
      for (;;) {
        ++next;
        // Two keys per value: a torn write would show as a mismatch.
        if (!settings.SetString("text", "valor " + std::to_string(next))) _exit(3);
        if (!settings.SetInt("counter", next)) _exit(3);
        if (write(pipeEnds[1], &next, sizeof next) != sizeof next) _exit(4);
      }
    }
    close(pipeEnds[1]);
    const int reportsBeforeKill = random.Range(0, 12);
    int32_t reported = expected;
    for (int report = 0; report < reportsBeforeKill; ++report) {
      int32_t value = 0;
      ASSERT_EQ(read(pipeEnds[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
      reported = value;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Anything still in the pipe was committed too.
    int32_t value = 0;
    while (read(pipeEnds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
      reported = value;
    }
    close(pipeEnds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    log::Capture capture;
    Settings settings(file);
    ASSERT_TRUE(settings.ok()) << "round " << round;
    EXPECT_TRUE(capture.lines().empty()) << "round " << round;
    const int32_t stored = settings.GetInt("counter", 0);
    ASSERT_GE(stored, reported) << "round " << round;
    // The text is written first: it is the stored counter's or the next one's.
    const std::string text = settings.GetString("text");
    EXPECT_TRUE(text == "valor " + std::to_string(stored) ||
                text == "valor " + std::to_string(stored + 1))
        << text << " with counter " << stored;
    expected = stored;
  }
  EXPECT_GT(expected, 0);
}

TEST(CredentialStoreTest, FileFallbackIsPrivateAndApartFromSettings) {
  const auto folder = FreshFolder("credentials");
  CredentialStore store(folder, CredentialStore::Backend::File);
  EXPECT_FALSE(store.Load("password").has_value());
  ASSERT_TRUE(store.Store("password", "clave secreta ñ"));
  struct stat info {};
  ASSERT_EQ(stat(store.filePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(CredentialStore(folder, CredentialStore::Backend::File).Load("password"),
            "clave secreta ñ");
  EXPECT_FALSE(std::filesystem::exists(folder / "settings.db"));
  EXPECT_TRUE(store.Erase("password"));
  EXPECT_FALSE(store.Load("password").has_value());
}

TEST(CredentialStoreTest, FileOthersCanReadIsNarrowedWithOneWarning) {
  const auto folder = FreshFolder("credentials_mode");
  ASSERT_TRUE(CredentialStore(folder, CredentialStore::Backend::File).Store("password", "pw"));
  chmod((folder / "credentials.json").c_str(), 0644);
  log::Capture capture;
  CredentialStore store(folder, CredentialStore::Backend::File);
  EXPECT_EQ(store.Load("password"), "pw");
  EXPECT_EQ(ModeOf(folder / "credentials.json"), 0600u);
  chmod((folder / "credentials.json").c_str(), 0640);
  EXPECT_EQ(store.Load("password"), "pw");
  EXPECT_EQ(ModeOf(folder / "credentials.json"), 0600u);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], HasSubstr("otros usuarios"));
}

// A link in the file's place is never followed: the linked file's secrets are not read, not
// copied into ours, and the link target is left as it was.
TEST(CredentialStoreTest, SymbolicLinkIsNotFollowed) {
  const auto folder = FreshFolder("credentials_link");
  const auto other = folder / "other.json";
  { std::ofstream(other) << R"({"password":"ajena"})"; }
  std::filesystem::create_symlink(other, folder / "credentials.json");
  log::Capture capture;
  CredentialStore store(folder, CredentialStore::Backend::File);
  EXPECT_FALSE(store.Load("password").has_value());
  ASSERT_TRUE(store.Store("token", "nuestro"));
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "credentials.json"));
  EXPECT_EQ(ModeOf(folder / "credentials.json"), 0600u);
  EXPECT_THAT(Content(folder / "credentials.json"), Not(HasSubstr("ajena")));
  EXPECT_EQ(Content(other), R"({"password":"ajena"})");
  EXPECT_EQ(store.Load("token"), "nuestro");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_THAT(capture.lines()[0], HasSubstr("enlace simbólico"));
}

TEST(PlatformTest, DeviceIdentifierIsStableAndAddressesAreChecked) {
  const auto folder = FreshFolder("device");
  const std::string first = DeviceIdentifier(folder);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(DeviceIdentifier(folder), first);
  EXPECT_NE(DeviceIdentifier(FreshFolder("other")), first);
  EXPECT_GE(ProcessorCount(), 1);
  for (const char* good : {"https://example.org/terminos", "HTTP://example.org/a?b=c"}) {
    EXPECT_TRUE(IsWebAddress(good)) << good;
  }
  for (const char* bad : {"file:///etc/passwd", "https://", "https://a b", "javascript:alert(1)",
                          "https://a\nb", "-https://x", ""}) {
    EXPECT_FALSE(IsWebAddress(bad)) << bad;
  }
}

}  // namespace
}  // namespace truco::runtime::testing
