#ifndef BENCH_FIGURES_H_
#define BENCH_FIGURES_H_

// What every benchmark prints its figures with: medians of its rounds, and the load average
// that says whether the machine was quiet enough for them to mean anything.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank percentile.
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t rank = static_cast<size_t>(p / 100 * static_cast<double>(values.size()) + 0.5);
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// How a figure stands against its target.
inline std::string Verdict(bool met) { return met ? "met" : "MISSED"; }

// The load average over 1 and 5 minutes, with a warning while the machine is not quiet.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  double five = 0;
  in >> one >> five;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (1 min), %.2f (5 min)%s", one, five,
                one < 0.5 ? "" : "  NOT QUIET: the figures mean little");
  return text;
}

}  // namespace bench

#endif  // BENCH_FIGURES_H_
