// Pictures of the table at the moments a player sees most, rendered by the software renderer.
// They are written to TRUCO_SCREENSHOT_DIR when it is set (the docs' pictures), else to the
// test's temporary folder; each test checks that its picture was written and is not blank.
#include <cstdlib>

#include "offline_support.h"
#include "runtime/sdl/SdlBackend.h"

namespace truco::offline_testing {
namespace {

std::filesystem::path ShotPath(const std::string& name) {
  const char* folder = std::getenv("TRUCO_SCREENSHOT_DIR");
  std::filesystem::path base = folder != nullptr && *folder != '\0'
                                   ? std::filesystem::path(folder)
                                   : std::filesystem::path(::testing::TempDir());
  return base / (name + ".png");
}

class Screenshots : public OfflineTable {
 protected:
  void Shoot(const std::string& name) {
    const std::filesystem::path file = ShotPath(name);
    ASSERT_TRUE(runtime::sdl::SaveScreenshot(Rt(), file));
    EXPECT_GT(std::filesystem::file_size(file), 20000u) << file;
  }
};

TEST_F(Screenshots, FirstDeal) {
  Open(3);
  Head().Advance(1.0);
  Shoot("offline-first-deal");
}

}  // namespace
}  // namespace truco::offline_testing
