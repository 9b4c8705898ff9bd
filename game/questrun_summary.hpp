// questrun's measurements and the one summary line with which every mode ends.
#pragma once

#include <chrono>
#include <vector>

#include "common/types.hpp"

using T_questClock = std::chrono::steady_clock;

struct T_questCounts {
    T_word32 sent = 0;
    T_word32 received = 0;
    T_word32 lost = 0;
    T_word32 bad = 0;  // deliveries that were no correct frame
};

// Microseconds from `start` until now.
T_word32 QuestMicrosecondsSince(T_questClock::time_point start);

// The value below which `percent` of the sorted samples lie (nearest rank); 0 when empty.
T_word32 QuestPercentile(const std::vector<T_word32>& sortedSamples, T_word32 percent);

void QuestPrintPingSummary(const T_questCounts& counts, std::vector<T_word32> roundTripsMicroseconds);
void QuestPrintFloodSummary(const T_questCounts& counts, T_word32 frameBytes, T_word32 elapsedMicroseconds);
void QuestPrintEchoSummary(const T_questCounts& counts);
void QuestPrintConnectSummary(T_byte8 lineStatus, T_truth connected, T_truth disconnected);
