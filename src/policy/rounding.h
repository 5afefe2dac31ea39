// Rounding used by every rule of the encoding policy: to the nearest integer, ties to the even
// neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). Truncation is always written out where a rule wants it.
#pragma once

#include <cmath>

namespace trevana {

inline long long round_half_even(double value) {
  // nearbyint honours the current rounding mode, which is round-to-nearest-even by default and is
  // never changed by this program.
  return static_cast<long long>(std::nearbyint(value));
}

}  // namespace trevana
