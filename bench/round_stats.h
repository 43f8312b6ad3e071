// Figures from rounds that alternate the contenders: each ratio is taken within a round, where
// machine load weighs on all alike, and reported as the median over the rounds with its spread.
#pragma once
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.low = v.front();
    s.high = v.back();
    return s;
}

// "0.97 (0.95-0.98)"
inline std::string Format(const Spread& s, const char* format = "%.2f") {
    char m[32], lo[32], hi[32];
    std::snprintf(m, sizeof m, format, s.median);
    std::snprintf(lo, sizeof lo, format, s.low);
    std::snprintf(hi, sizeof hi, format, s.high);
    return std::string(m) + " (" + lo + "-" + hi + ")";
}

}  // namespace bench
