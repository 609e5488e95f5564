// The shared random source of the game. Dealing and the bot's decisions draw from it; tests and
// tools inject a seeded or scripted source, play uses an entropy-seeded one.
#pragma once

#include <cstdint>
#include <random>

namespace truco {

class FastRandom;

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniformly distributed 32-bit value.
  virtual uint32_t NextUInt32() = 0;

  // A uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  inline int Range(int minInclusive, int maxExclusive);
  // A uniform float in [0, 1).
  inline float Value();

 protected:
  // Set by FastRandom only: Range and Value then draw from it without a virtual call, which
  // self-play and the search's playouts make millions of times a second.
  bool isFastRandom_ = false;

 private:
  inline uint32_t Draw();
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

// A small fast generator (SplitMix64) for self-play, the search's playouts and their deals.
class FastRandom final : public RandomSource {
 public:
  explicit FastRandom(uint64_t seed) : state_(seed) { isFastRandom_ = true; }
  uint32_t NextUInt32() override { return Next32(); }
  uint32_t Next32() { return static_cast<uint32_t>(Next64() >> 32); }
  uint64_t Next64() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

inline uint32_t RandomSource::Draw() {
  return isFastRandom_ ? static_cast<FastRandom*>(this)->Next32() : NextUInt32();
}

inline int RandomSource::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Lemire's multiply-and-reject: unbiased and the same on every platform.
  uint64_t product = static_cast<uint64_t>(Draw()) * span;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < span) {
    const uint32_t threshold = static_cast<uint32_t>((0x100000000ull - span) % span);
    while (low < threshold) {
      product = static_cast<uint64_t>(Draw()) * span;
      low = static_cast<uint32_t>(product);
    }
  }
  return minInclusive + static_cast<int>(product >> 32);
}

inline float RandomSource::Value() {
  return static_cast<float>(Draw() >> 8) * (1.0f / 16777216.0f);
}

namespace detail {
// Constant-initialized: readers elsewhere reach it directly, without a thread-local init check.
extern constinit thread_local RandomSource* injectedRandom;
RandomSource& FallbackRandom();
}  // namespace detail

// The source that the rules use on this thread: the injected one, or a per-thread
// entropy-seeded default.
inline RandomSource& SharedRandom() {
  RandomSource* injected = detail::injectedRandom;
  return injected != nullptr ? *injected : detail::FallbackRandom();
}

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
