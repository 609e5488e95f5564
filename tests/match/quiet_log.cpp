// The diagnostic lines stay off in these tests (as on the table); a log::Capture still sees them.
#include "engine/Log.h"

namespace {
const bool kLogOff = [] {
  truco::log::SetEnabled(false);
  return true;
}();
}  // namespace
