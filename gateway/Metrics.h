#pragma once

// The gateway's figures in the Prometheus text format (version 0.0.4), for
// GET /metrics. Labels carry kinds, outcomes, states and device paths only:
// never a phone number or an address.

#include "Job.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace mero::gateway {

// The spread of how long jobs took, from claim to verdict, in seconds.
class DurationHistogram
{
public:
    static constexpr std::array<double, 10> kBounds = {1, 2, 5, 10, 20, 30, 60, 120, 300, 600};

    void observe(double seconds);
    const std::array<quint64, kBounds.size()>& buckets() const { return m_buckets; }
    quint64 count() const { return m_count; }
    double sum() const { return m_sum; }

private:
    std::array<quint64, kBounds.size()> m_buckets{}; // cumulative: jobs that took at most the bound
    quint64 m_count = 0;
    double m_sum = 0;
};

struct ModemFigures
{
    QString device;
    bool up = false;
    quint64 reconnects = 0;
};

struct MetricsSnapshot
{
    // The jobs this process's workers let go of, by kind and outcome (ok,
    // error, unknown; retry: back to the queue to be tried again).
    std::map<std::pair<std::string, std::string>, quint64> jobsTotal;
    // Jobs in the queue by state; every state is listed, 0 where none is.
    std::map<std::string, quint64> queueJobs;
    double oldestQueuedAgeSeconds = 0;
    quint64 jobsUnknown = 0;
    DurationHistogram durations;
    std::vector<ModemFigures> modems;
};

// This process's tally of the jobs its workers let go of, fed on the
// workers' threads (WorkerOptions::jobDone) and read for each GET /metrics.
// It only ever rises: what the queue does with a job afterwards (an
// operator's requeue, another host's count) changes nothing here.
class JobTally
{
public:
    // Every kind with every outcome, at 0.
    JobTally();

    void done(JobKind kind, JobState outcome, std::chrono::milliseconds claimToVerdict);
    // The totals and the durations into snapshot.
    void addTo(MetricsSnapshot& snapshot) const;

    // The outcome's word: the state's, "retry" for a job queued again.
    static std::string OutcomeWord(JobState outcome);

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, quint64> m_totals;
    DurationHistogram m_durations;
};

QByteArray MetricsText(const MetricsSnapshot& snapshot);

// The content type of MetricsText.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace mero::gateway
