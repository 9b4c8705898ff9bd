// questrun's measurements and summary lines. Each line starts with "questrun: mode=" and
// holds key=value pairs, so that scripts and tests can read it.
#include "game/questrun_summary.hpp"

#include <algorithm>

#include "machine/dos.hpp"

namespace {

// Measures elapsed time and turns the counts and times of a finished run into one line of output.
// The ping line sorts its samples first, because the percentile lookup relies on ascending order.
// Runs without any answer still print every key, with zeros for the times and rates.
constexpr double QUEST_MICROSECONDS_PER_SECOND = 1e6;

// printf does not convert its arguments, so each value must have exactly the type that %lu
// expects.
unsigned long IQuestLong(T_word32 value) { return static_cast<unsigned long>(value); }

}  // namespace

T_word32 QuestMicrosecondsSince(T_questClock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(T_questClock::now() - start);
    return static_cast<T_word32>(elapsed.count());
}

T_word32 QuestPercentile(const std::vector<T_word32>& sortedSamples, T_word32 percent) {
    if (sortedSamples.empty()) return 0;
    const std::size_t count = sortedSamples.size();
    // Adding 99 rounds the division up. For 10 samples, 50 percent gives 599 / 100 = 5, the fifth
    // sample, and 99 percent gives 1089 / 100 = 10, the last.
    std::size_t rank = (count * percent + 99) / 100;  // nearest rank, 1-based
    // Zero percent would give rank 0 and an index below the first sample.
    rank = std::clamp<std::size_t>(rank, 1, count);
    return sortedSamples[rank - 1];
}

// Takes the samples by value, so sorting does not disturb the caller's order. Lost frames have no
// sample and do not raise the times.
void QuestPrintPingSummary(const T_questCounts& counts, std::vector<T_word32> roundTripsMicroseconds) {
    std::sort(roundTripsMicroseconds.begin(), roundTripsMicroseconds.end());
    const T_word32 minimum = roundTripsMicroseconds.empty() ? 0 : roundTripsMicroseconds.front();
    const T_word32 maximum = roundTripsMicroseconds.empty() ? 0 : roundTripsMicroseconds.back();
    dos::printf(
        "questrun: mode=ping sent=%lu received=%lu lost=%lu bad=%lu rtt_us_min=%lu rtt_us_p50=%lu "
        "rtt_us_p99=%lu rtt_us_max=%lu\n",
        IQuestLong(counts.sent), IQuestLong(counts.received), IQuestLong(counts.lost), IQuestLong(counts.bad),
        IQuestLong(minimum), IQuestLong(QuestPercentile(roundTripsMicroseconds, 50)),
        IQuestLong(QuestPercentile(roundTripsMicroseconds, 99)), IQuestLong(maximum));
}

void QuestPrintFloodSummary(const T_questCounts& counts, T_word32 frameBytes, T_word32 elapsedMicroseconds) {
    const double seconds = elapsedMicroseconds / QUEST_MICROSECONDS_PER_SECOND;
    // The time stays 0 when no echo came, and the test avoids dividing by it. 1000 echoes in
    // 500000 microseconds give 1000 / 0.5 = 2000 frames per second.
    const double framesPerSecond = seconds > 0 ? counts.received / seconds : 0;
    dos::printf(
        "questrun: mode=flood sent=%lu received=%lu lost=%lu bad=%lu frame_bytes=%lu elapsed_us=%lu "
        "frames_per_s=%.0f bytes_per_s=%.0f\n",
        IQuestLong(counts.sent), IQuestLong(counts.received), IQuestLong(counts.lost), IQuestLong(counts.bad),
        IQuestLong(frameBytes), IQuestLong(elapsedMicroseconds), framesPerSecond,
        framesPerSecond * frameBytes);
}

// Received exceeds sent by the repeated frames that the echo station did not send back.
void QuestPrintEchoSummary(const T_questCounts& counts) {
    dos::printf("questrun: mode=echo received=%lu sent=%lu bad=%lu\n", IQuestLong(counts.received),
                IQuestLong(counts.sent), IQuestLong(counts.bad));
}

// The status is read after any disconnect, so connected=1 may stand beside the status of a line
// already hung up.
void QuestPrintConnectSummary(T_byte8 lineStatus, T_truth connected, T_truth disconnected) {
    dos::printf("questrun: mode=connect line_status=%d connected=%d disconnected=%d\n", lineStatus, connected,
                disconnected);
}
