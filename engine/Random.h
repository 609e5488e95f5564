// The shared random source of the game. Dealing and the bot's decisions draw from it; tests and
// tools inject a seeded or scripted source, play uses an entropy-seeded one.
#pragma once

#include <cstdint>
#include <random>

namespace truco {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniformly distributed 32-bit value.
  virtual uint32_t NextUInt32() = 0;

  // A uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // A uniform float in [0, 1).
  float Value();
};

// Mersenne twister; seeded from the operating system's entropy unless a seed is given.
class SeededRandom final : public RandomSource {
 public:
  SeededRandom();
  explicit SeededRandom(uint64_t seed) : engine_(seed) {}
  uint32_t NextUInt32() override { return static_cast<uint32_t>(engine_()); }
  void Seed(uint64_t seed) { engine_.seed(seed); }

 private:
  std::mt19937 engine_;
};

// The source that the rules use on this thread: the injected one, or a per-thread
// entropy-seeded default.
RandomSource& SharedRandom();

// Makes `source` the shared random source of this thread while alive.
class ScopedSharedRandom {
 public:
  explicit ScopedSharedRandom(RandomSource& source);
  ~ScopedSharedRandom();
  ScopedSharedRandom(const ScopedSharedRandom&) = delete;
  ScopedSharedRandom& operator=(const ScopedSharedRandom&) = delete;

 private:
  RandomSource* previous_;
};

}  // namespace truco
