// Stored settings across restarts, damaged files and killed writers; the credential store's
// file fallback; the device's identifier and web addresses.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "RuntimeTestSupport.h"
#include "engine/Log.h"
#include "engine/Random.h"
#include "runtime/CredentialStore.h"
#include "runtime/Platform.h"
#include "runtime/Settings.h"

namespace truco::runtime::testing {
namespace {

using ::testing::HasSubstr;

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
