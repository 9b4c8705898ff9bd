// The benchmarks' short mode: with BENCH_SHORT set (and not 0) in the environment, as CI's
// smoke run sets it, each program takes a small share of its samples and seconds. Its
// figures then only show that it runs and prints them all; they measure nothing.
#pragma once

#include <cstdlib>
#include <cstring>

namespace benchfigures {

inline bool shortMode() {
    const char* value = std::getenv("BENCH_SHORT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// `full` in a real run, `brief` in a short one.
template <typename T>
T scaled(T full, T brief) {
    return shortMode() ? brief : full;
}

}  // namespace benchfigures
