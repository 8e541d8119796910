// The crossing rule computed natively for plain numeric signals.
#pragma once

#include "ordane_rt/runtime.hpp"

#include <optional>
#include <utility>

namespace ordane::ta {

// The up and down columns of `cross` for two int64 / float64 Series, as numpy
// bool arrays in row order, identical to what the pandas rule gives:
//   up   = (a > b) & (a.shift(1) <= b.shift(1))
//   down = the same on -a, -b (int64 negation wraps, as numpy's does)
// A shifted int64 series is a float64 one, so the previous-row test compares
// doubles. nullopt when either signal is anything else (a Series subclass, an
// extension or other dtype, another object): the pandas rule then runs.
std::optional<std::pair<pybind11::object, pybind11::object>> native_crossing(pybind11::handle a,
                                                                             pybind11::handle b);

}  // namespace ordane::ta
