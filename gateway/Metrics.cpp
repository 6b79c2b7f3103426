/*
 * Builds the gateway's metrics page as one string from a snapshot the caller has filled, and
 * counts job durations into a histogram. MetricsText walks the snapshot family by family: Header
 * writes the HELP and TYPE lines before a family's samples, LabelValue escapes what goes between
 * quotes and Number writes doubles. There is no lock here, so threads that share a histogram must
 * keep observe and its readers apart themselves.
 */
#include "Metrics.h"

#include <cmath>
#include <cstdio>

namespace mero::gateway {

namespace {

// A label value as the text format writes it: backslash, double quote and
// line feed escaped.
std::string LabelValue(const std::string& value)
{
    std::string out;
    for (const char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Number(double value)
{
    // The text format spells these values NaN, +Inf and -Inf, which printf's own nan and inf do
    // not match.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    char text[64];
    // Seventeen significant digits bring a double back exactly: 0.5 is written 0.5, and 0.1
    // becomes 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void Header(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + " " + help + "\n";
    out += std::string("# TYPE ") + name + " " + type + "\n";
}

} // namespace

void DurationHistogram::observe(double seconds)
{
    // Written as a negation so that NaN, which fails the comparison, becomes 0 like a negative
    // time; otherwise one NaN would spoil the sum for good.
    if (!(seconds >= 0))
        seconds = 0;
    // Each bound that is large enough counts the job, so the buckets are cumulative already: 7
    // seconds raises the seven buckets from 10 to 600, and 700 seconds raises none, only the count
    // and the sum.
    for (std::size_t i = 0; i < kBounds.size(); ++i) {
        if (seconds <= kBounds[i])
            ++m_buckets[i];
    }
    ++m_count;
    m_sum += seconds;
}

QByteArray MetricsText(const MetricsSnapshot& snapshot)
{
    std::string out;
    Header(out, "mero_jobs_total", "counter", "Jobs that reached a final state, by kind and outcome.");
    for (const auto& [key, count] : snapshot.jobsTotal)
        out += "mero_jobs_total{kind=\"" + LabelValue(key.first) + "\",outcome=\"" + LabelValue(key.second) +
               "\"} " + std::to_string(count) + "\n";

    Header(out, "mero_queue_jobs", "gauge", "Jobs in the queue by state.");
    for (const auto& [state, count] : snapshot.queueJobs)
        out += "mero_queue_jobs{state=\"" + LabelValue(state) + "\"} " + std::to_string(count) + "\n";

    Header(out, "mero_oldest_queued_age_seconds", "gauge",
           "Age of the oldest job waiting in the queue, 0 when none waits.");
    out += "mero_oldest_queued_age_seconds " + Number(snapshot.oldestQueuedAgeSeconds) + "\n";

    Header(out, "mero_jobs_unknown", "gauge",
           "Jobs whose outcome is unknown (the modem took the Ctrl-Z but gave no verdict); never resent.");
    out += "mero_jobs_unknown " + std::to_string(snapshot.jobsUnknown) + "\n";

    Header(out, "mero_job_duration_seconds", "histogram",
           "Time from a job's claim to its verdict, for jobs this process ran.");
    const DurationHistogram& h = snapshot.durations;
    for (std::size_t i = 0; i < DurationHistogram::kBounds.size(); ++i)
        out += "mero_job_duration_seconds_bucket{le=\"" + Number(DurationHistogram::kBounds[i]) + "\"} " +
               std::to_string(h.buckets()[i]) + "\n";
    // The +Inf bucket has no slot in m_buckets; it equals the count of observations, those above
    // 600 seconds included.
    out += "mero_job_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(h.count()) + "\n";
    out += "mero_job_duration_seconds_sum " + Number(h.sum()) + "\n";
    out += "mero_job_duration_seconds_count " + std::to_string(h.count()) + "\n";

    Header(out, "mero_modem_up", "gauge",
           "1 while the modem's port is open and the modem answered its probe.");
    for (const ModemFigures& modem : snapshot.modems)
        out += "mero_modem_up{device=\"" + LabelValue(modem.device.toStdString()) + "\"} " +
               (modem.up ? "1" : "0") + "\n";
    Header(out, "mero_modem_reconnects_total", "counter",
           "Times the modem's port was opened again after a loss.");
    for (const ModemFigures& modem : snapshot.modems)
        out += "mero_modem_reconnects_total{device=\"" + LabelValue(modem.device.toStdString()) + "\"} " +
               std::to_string(modem.reconnects) + "\n";
    return QByteArray::fromStdString(out);
}

} // namespace mero::gateway
