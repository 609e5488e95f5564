#include "match/RollSource.h"

#include <algorithm>

namespace truco {

uint32_t RollSource::RawValueFor(int roll) {
  // Range maps x to (x * 100) >> 32 and redraws only when the low half is below 100; one step
  // above the smallest x of the bucket keeps the low half in [100, 200).
  const uint64_t value = static_cast<uint64_t>(std::clamp(roll, 0, 99));
  const uint64_t first = ((value << 32) + 99) / 100;
  return static_cast<uint32_t>(first + 1);
}

uint32_t RollSource::NextUInt32() {
  if (next_ < rolls_.size()) return RawValueFor(rolls_[next_++]);
  return fallback_.NextUInt32();
}

}  // namespace truco
