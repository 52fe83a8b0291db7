// Timing helpers the benchmarks share.
//   nowMs()          a steady clock, in milliseconds
//   median(values)   the middle value; the mean of the two middle ones for an even count
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

inline double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
