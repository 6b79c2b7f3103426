// The gateway's figures as Prometheus reads them: promtool's own check of
// the text (its lint too), and the histogram's buckets.

#include "Metrics.h"
#include "Promtool.h"

#include <QTest>

#include <thread>

using namespace mero::gateway;

// Renders metric snapshots to text and checks that text in two ways: PromtoolObjections must
// return nothing, and exact sample lines must occur in it. The snapshots are filled by hand,
// through DurationHistogram, or by a JobTally that four threads write to, so the way from a
// finished job to a printed line is covered. Each test builds its own objects and none relies on
// another having run.
class TestMetrics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void promtoolAccepts_data();
    void promtoolAccepts();
    void histogramBuckets();
    void tallyFromWorkerThreads();
};

void TestMetrics::promtoolAccepts_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("nothing yet") << false;
    QTest::newRow("every series") << true;
}

void TestMetrics::promtoolAccepts()
{
    QFETCH(bool, full);
    MetricsSnapshot snapshot;
    // Even the row without data names two queue states at 0. The loop over series names below
    // demands a TYPE line for all seven in both rows.
    snapshot.queueJobs = {{"queued", 0}, {"claimed", 0}};
    if (full) {
        snapshot.jobsTotal[{"sms", "ok"}] = 12;
        snapshot.jobsTotal[{"fax", "unknown"}] = 1;
        snapshot.queueJobs = {{"queued", 3}, {"in_dialogue", 1}, {"ok", 12}};
        snapshot.oldestQueuedAgeSeconds = 4.25;
        snapshot.jobsUnknown = 1;
        for (const double seconds : {0.2, 1.0, 7.5, 900.0})
            snapshot.durations.observe(seconds);
        // A device path with the characters the format escapes.
        snapshot.modems = {{QStringLiteral("/dev/ttyUSB0"), true, 2},
                           {QStringLiteral("/dev/serial/by-id/odd\"name\\x"), false, 0}};
    }
    const QByteArray text = MetricsText(snapshot);
    const QByteArray objections = PromtoolObjections(text);
    QVERIFY2(objections.isEmpty(), (objections + "\n" + text).constData());
    for (const char* series :
         {"mero_jobs_total", "mero_queue_jobs", "mero_oldest_queued_age_seconds", "mero_job_duration_seconds",
          "mero_modem_up", "mero_modem_reconnects_total", "mero_jobs_unknown"})
        QVERIFY2(text.contains(QByteArray("# TYPE ") + series + " "), series);
    if (full) {
        // Without the C++ escapes the second line reads odd\"name\\x: the quote gains a backslash
        // and the single backslash is doubled.
        QVERIFY(text.contains("mero_jobs_total{kind=\"sms\",outcome=\"ok\"} 12\n"));
        QVERIFY(text.contains("mero_modem_up{device=\"/dev/serial/by-id/odd\\\"name\\\\x\"} 0\n"));
    }
}

void TestMetrics::histogramBuckets()
{
    // Buckets are cumulative: the second holds the three values of the first plus 1.5. 700 lies
    // above the last bound and shows up only in the count and +Inf.
    DurationHistogram h;
    for (const double seconds : {0.5, 1.0, 1.5, 700.0, -3.0})
        h.observe(seconds);
    QCOMPARE(h.count(), quint64(5));
    QCOMPARE(h.buckets()[0], quint64(3));     // le=1: 0.5, 1.0 and the negative one taken as 0
    QCOMPARE(h.buckets()[1], quint64(4));     // le=2
    QCOMPARE(h.buckets().back(), quint64(4)); // le=600: all but 700
    // 0.5 + 1.0 + 1.5 + 700 + 0 = 703; adding -3 as it stands would give 700.
    QCOMPARE(h.sum(), 703.0);
    const QByteArray text = [&] {
        MetricsSnapshot s;
        s.durations = h;
        return MetricsText(s);
    }();
    QVERIFY(text.contains("mero_job_duration_seconds_bucket{le=\"+Inf\"} 5\n"));
    QVERIFY(text.contains("mero_job_duration_seconds_bucket{le=\"1\"} 3\n"));
    QVERIFY(text.contains("mero_job_duration_seconds_count 5\n"));
}

// The workers' threads feed one tally at once: nothing is lost, every kind
// and outcome is shown from the start, and a job queued again is a retry.
void TestMetrics::tallyFromWorkerThreads()
{
    JobTally tally;
    {
        MetricsSnapshot before;
        tally.addTo(before);
        // at() throws on a missing key, so the next check also proves that the pair exists.
        QCOMPARE(before.jobsTotal.size(), std::size_t(5 * 4));
        QCOMPARE(before.jobsTotal.at({"pop3", "retry"}), quint64(0));
        QCOMPARE(before.durations.count(), quint64(0));
    }
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&tally, w] {
            // Threads 1 and 3 report Sms, 0 and 2 Fax. In 1000 rounds i % 4 is nonzero 750 times,
            // so each kind gets 1500 Ok and 500 Queued.
            for (int i = 0; i < 1000; ++i)
                tally.done(w % 2 ? JobKind::Sms : JobKind::Fax, i % 4 ? JobState::Ok : JobState::Queued,
                           std::chrono::milliseconds(i % 2 ? 3 : 1500));
        });
    for (std::thread& worker : workers)
        worker.join();
    MetricsSnapshot snapshot;
    tally.addTo(snapshot);
    QCOMPARE(snapshot.jobsTotal.at({"sms", "ok"}), quint64(1500));
    QCOMPARE(snapshot.jobsTotal.at({"fax", "retry"}), quint64(500));
    QCOMPARE(snapshot.jobsTotal.at({"sms", "error"}), quint64(0));
    QCOMPARE(snapshot.durations.count(), quint64(4000));
    QCOMPARE(snapshot.durations.buckets()[0], quint64(2000)); // the 3 ms jobs, under a second
    QCOMPARE(snapshot.durations.buckets()[1], quint64(4000));
    QVERIFY(MetricsText(snapshot).contains("mero_jobs_total{kind=\"fax\",outcome=\"retry\"} 500\n"));
}

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
