// Any response body given to the result reader either is refused with a message, or reads into
// a Result whose JSON survives a second round trip unchanged. The first byte picks the payload.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/Log.h"
#include "services/Payloads.h"
#include "tools/rest/JsonCodec.h"
#include "tools/rest/Result.h"

namespace {

using Tools::REST::Commands::NullPayload;
using Tools::REST::Commands::ReadJson;
using Tools::REST::Commands::Result;
using Tools::REST::Commands::WriteJson;

template <class D>
void Check(std::string_view body) {
  Result<D> result;
  std::string error;
  if (!ReadJson(body, result, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return;
  }
  const std::string first = WriteJson(result);
  Result<D> again;
  if (!ReadJson(first, again, error)) std::abort();
  if (WriteJson(again) != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  truco::log::SetEnabled(false);
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
      Check<UserPayload>(body);
      break;
    case 1:
      Check<TournamentsPayload>(body);
      break;
    case 2:
      Check<Services::Response_Payloads::PlayerStatesPayload>(body);
      break;
    case 3:
      Check<UrlPayload>(body);
      break;
    case 4:
      Check<GamePayload>(body);
      break;
    case 5:
      Check<bool>(body);
      break;
    default:
      Check<NullPayload>(body);
      break;
  }
  return 0;
}
