// Random numbers for the demo history: xoshiro256** seeded through
// splitmix64, with the few draws the generator needs written out here.
//
// Every draw is plain integer arithmetic (doubles only from the top 53 bits),
// so a seed gives the same history on every machine and library; the
// standard distributions would not. One Random per thread.
#pragma once

#include <cstdint>
#include <vector>

namespace chatbloomed::demo {

// One step of splitmix64: a good 64-bit mix of `x`, used to derive seeds.
constexpr std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (auto& s : m_s) {
      seed += 0x9E3779B97F4A7C15ull;
      s = mix64(seed);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(m_s[1] * 5, 7) * 9;
    const std::uint64_t t = m_s[1] << 17;
    m_s[2] ^= m_s[0];
    m_s[3] ^= m_s[1];
    m_s[1] ^= m_s[2];
    m_s[0] ^= m_s[3];
    m_s[2] ^= t;
    m_s[3] = rotl(m_s[3], 45);
    return result;
  }

  // Uniform in [0, n); REQUIRES: n > 0. Draws below 2^64 mod n are thrown
  // away so that no value is favoured.
  std::uint64_t below(std::uint64_t n) {
    const std::uint64_t threshold = (0 - n) % n;
    for (;;) {
      std::uint64_t r = next();
      if (r >= threshold) return r % n;
    }
  }
  // Uniform in [lo, hi]; REQUIRES: lo <= hi.
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  static constexpr std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t m_s[4];
};

// Picks indices in proportion to fixed non-negative weights, by binary search
// over the running sums. REQUIRES: at least one weight is positive.
class WeightedPicker {
 public:
  explicit WeightedPicker(const std::vector<double>& weights) {
    m_sums.reserve(weights.size());
    double sum = 0;
    for (double w : weights) m_sums.push_back(sum += w);
  }
  std::size_t pick(Random& random) const {
    double x = random.unit() * m_sums.back();
    std::size_t lo = 0, hi = m_sums.size() - 1;
    while (lo < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (m_sums[mid] > x) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

 private:
  std::vector<double> m_sums;
};

}  // namespace chatbloomed::demo
