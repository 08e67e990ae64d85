#pragma once

// A target's own claim about what it has just seen: a false one stops the run at once, so
// that the fuzzer records the input as a crash.
namespace trevlo::fuzz {

inline void Check(bool condition) {
  if (!condition)
    __builtin_trap();
}

}  // namespace trevlo::fuzz
