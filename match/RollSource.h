// Scripted draws for the bot: a random source whose next draws of r in 0..99 are given in
// advance. Once the script runs out it passes every request on to another source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/Random.h"

namespace truco {

class RollSource final : public RandomSource {
 public:
  // `rolls` are the values that Range(0, 100) returns next, in order (each in 0..99).
  RollSource(std::vector<int> rolls, RandomSource& fallback)
      : rolls_(std::move(rolls)), fallback_(fallback) {}

  uint32_t NextUInt32() override;
  size_t Remaining() const { return rolls_.size() - next_; }

  // The raw value for which Range(0, 100) gives `roll` (clamped to 0..99) without redrawing.
  static uint32_t RawValueFor(int roll);

 private:
  std::vector<int> rolls_;
  size_t next_ = 0;
  RandomSource& fallback_;
};

}  // namespace truco
