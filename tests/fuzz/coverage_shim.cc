// Coverage for libFuzzer from g++: g++ 12 instruments with
// -fsanitize-coverage=trace-pc (a call per basic block) but not with the
// guards or counters that clang's -fsanitize=fuzzer emits, and clang 14
// cannot compile this code base (<expected> of libstdc++ 12). So each call is
// hashed by its return address into a table of 8-bit counters that libFuzzer
// reads like clang's own. Built without instrumentation, or it would call
// itself. The build copies libFuzzer with its own __sanitizer_cov_trace_pc
// (a stub that refuses to run) made weak, so this definition is taken.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* begin, uint8_t* end);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 18;
uint8_t counters[kCounters];

// Registered before main, as clang's module constructors do.
__attribute__((constructor)) void registerCounters() {
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
}

}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 18)) & (kCounters - 1)];
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
