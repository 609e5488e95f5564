#include "engine/Random.h"

namespace truco {

namespace {
thread_local RandomSource* injected = nullptr;
}

int RandomSource::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Lemire's multiply-and-reject: unbiased and the same on every platform.
  uint64_t product = static_cast<uint64_t>(NextUInt32()) * span;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < span) {
    const uint32_t threshold = static_cast<uint32_t>((0x100000000ull - span) % span);
    while (low < threshold) {
      product = static_cast<uint64_t>(NextUInt32()) * span;
      low = static_cast<uint32_t>(product);
    }
  }
  return minInclusive + static_cast<int>(product >> 32);
}

float RandomSource::Value() {
  return static_cast<float>(NextUInt32() >> 8) * (1.0f / 16777216.0f);
}

SeededRandom::SeededRandom() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  engine_.seed(seed);
}

RandomSource& SharedRandom() {
  if (injected != nullptr) return *injected;
  thread_local SeededRandom fallback;
  return fallback;
}

ScopedSharedRandom::ScopedSharedRandom(RandomSource& source) : previous_(injected) {
  injected = &source;
}
ScopedSharedRandom::~ScopedSharedRandom() {
  injected = previous_;
}

}  // namespace truco
