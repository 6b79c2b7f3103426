// "merocli ports" and the device list of the serial settings dialog: the same
// devices, with the same descriptions, in the same order.

#include "CliFixture.h"

#include "SerialSettingsDialog.h"

#include <QComboBox>
#include <QJsonArray>

class TestCliPorts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameListAsTheDialog();
};

void TestCliPorts::sameListAsTheDialog()
{
    mero::LinkSettings link;
    mero::LineSettings line;
    TSerialFrm dialog(link, line);
    QStringList offered;
    for (int i = 0; i < dialog.DeviceCombo()->count(); ++i)
        offered << dialog.DeviceCombo()->itemText(i) + QLatin1Char('|') +
                       dialog.DeviceCombo()->itemData(i, Qt::ToolTipRole).toString();

    const CliRun run = RunCli({"--json", "ports"});
    QCOMPARE(run.exitCode, 0);
    const std::vector<QJsonObject> objects = run.objects();
    QCOMPARE(objects.size(), std::size_t(1));
    QStringList listed;
    for (const QJsonValue port : Result(objects.front()).value(QStringLiteral("ports")).toArray())
        listed << port[QStringLiteral("device")].toString() + QLatin1Char('|') +
                      port[QStringLiteral("description")].toString();
    QCOMPARE(listed, offered);

    // The text form: one device a line, its description beside it.
    const CliRun text = RunCli({"ports"});
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.outLines().size(), offered.size());
}

QTEST_MAIN(TestCliPorts)
#include "tst_cli_ports.moc"
