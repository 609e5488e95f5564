// Any bytes given to the save-file reader are either refused with a reason, or read into a Save
// that our writer writes and the reader reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tournaments/SaveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace truco::tournaments;
  std::string error;
  const auto save = ReadSave(std::span<const uint8_t>(data, size), &error);
  if (!save) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const auto bytes = WriteSave(*save);
  const auto again = ReadSave(bytes, &error);
  if (!again || !(*again == *save)) std::abort();
  return 0;
}
