// Score arithmetic that cannot overflow. The rules also run on states that came from elsewhere
// (a snapshot, the command-line tool), so a sum or difference of two scores is computed wide
// and clamped to the int32 range instead of wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace truco {

constexpr int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

constexpr int32_t SaturatingAdd(int32_t a, int32_t b) {
  return ClampToInt32(int64_t{a} + b);
}

constexpr int32_t SaturatingSubtract(int32_t a, int32_t b) {
  return ClampToInt32(int64_t{a} - b);
}

}  // namespace truco
