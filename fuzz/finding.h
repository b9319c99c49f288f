// How a fuzz target reports a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace nailfall::fuzz {

// Stops the run as a finding: the fuzzer reports the input that led here.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace nailfall::fuzz
