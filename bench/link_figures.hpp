// What the link benchmarks share: percentiles of a set of samples, and the figures of
// questrun's one-line summary.
#pragma once

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace benchfigures {

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

inline Percentiles percentilesOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return {};
    return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

// The key=value figures of questrun's summary line.
inline std::map<std::string, double> summaryOf(const std::string& output) {
    std::map<std::string, double> figures;
    const auto line = output.find("questrun: mode=");
    if (line == std::string::npos) return figures;
    const std::string summary = output.substr(line, output.find('\n', line) - line);
    const std::regex pair("(\\w+)=([0-9.]+)");
    for (auto match = std::sregex_iterator(summary.begin(), summary.end(), pair);
         match != std::sregex_iterator(); ++match) {
        figures[(*match)[1]] = std::stod((*match)[2]);
    }
    return figures;
}

// How a figure stands against its goal, printed after it.
inline const char* verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace benchfigures
