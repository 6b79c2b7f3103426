// The probe's query series against the simulated modem: a modem that takes
// its time with one query, though less than that query's wait, still has its
// answer counted and read.

#include "ModemProbe.h"
#include "OperationsFixture.h"

#include <QtTest>

#include <atomic>
#include <string>

using namespace std::chrono_literals;

namespace {

struct QuietProbeHost : mero::ProbeHost
{
    void setStartMessage(const std::string&) override {}
    void showWorkingArea() override {}
    void selectAllPage() override {}
    void runSettingsDialog() override {}
    void armProbeTimer(int) override {}
    void modelChanged() override {}
    void setOfflineBox(bool) override {}
};

} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { UseScratchLockFolder(); }
    void slowAnswerWithinItsWait_data();
    void slowAnswerWithinItsWait();
};

void ProbeTest::slowAnswerWithinItsWait_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("waitMs"); // what the modem is given for its answer
    // The queries whose waits are short enough for a test; the margin left
    // in each is well above what a loaded machine adds.
    QTest::newRow("AT+VORN=2") << "AT+VORN=2" << 5000;
    QTest::newRow("AT+T SEND=?") << "AT+T SEND=?" << 3000;
    QTest::newRow("AT+T REDIALDELAY?") << "AT+T REDIALDELAY?" << 3000;
    QTest::newRow("AT+T DIALRULES?") << "AT+T DIALRULES?" << 3000;
}

void ProbeTest::slowAnswerWithinItsWait()
{
    QFETCH(QString, command);
    QFETCH(int, waitMs);
    const std::string slow = command.toStdString();
    const auto lateBy = std::chrono::milliseconds(waitMs) - 700ms;
    OperationsRig rig;
    // That query alone is answered late; the modem reads on meanwhile.
    std::atomic<bool> answeredLate{false};
    rig.modem.setReceivedHandler([&](const mero::sim::Received& item) {
        if (item.bytes == slow) {
            rig.modem.setFault(mero::sim::Fault::Late, lateBy);
            answeredLate = true;
        } else {
            rig.modem.setFault(mero::sim::Fault::None);
        }
    });
    QuietProbeHost host;
    mero::ParameterSet model;
    mero::ModemProbe probe(rig.link, host, model);
    mero::QueryAnswers answers{};
    QCOMPARE(probe.Probe(&answers), mero::ProbeOutcome::Loaded);
    QVERIFY(answeredLate);
    for (std::size_t i = 0; i < mero::kProbeQueryCount; ++i)
        QVERIFY2(answers[i] == mero::rcOk, mero::kProbeQueries[i].command.data());
}

QTEST_GUILESS_MAIN(ProbeTest)
#include "tst_probe.moc"
