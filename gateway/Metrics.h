#pragma once

// The gateway's figures in the Prometheus text format (version 0.0.4), for
// GET /metrics. Labels carry kinds, outcomes, states and device paths only:
// never a phone number or an address.

#include <QByteArray>
#include <QString>

#include <array>
#include <map>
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
    // Finished jobs by kind and outcome (ok, error, unknown, expired, cancelled).
    std::map<std::pair<std::string, std::string>, quint64> jobsTotal;
    // Jobs in the queue by state; every state is listed, 0 where none is.
    std::map<std::string, quint64> queueJobs;
    double oldestQueuedAgeSeconds = 0;
    quint64 jobsUnknown = 0;
    DurationHistogram durations;
    std::vector<ModemFigures> modems;
};

QByteArray MetricsText(const MetricsSnapshot& snapshot);

// The content type of MetricsText.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace mero::gateway
