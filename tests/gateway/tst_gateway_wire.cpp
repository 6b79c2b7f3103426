// What a modem receives for a job of merod is what it receives for merocli's
// send of the same message: for every kind, the message dialogues (from the
// SEND line through the end byte) are the same bytes.

#include "GatewayRig.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using mero::gateway::JobKind;
using mero::gateway::JobRequest;
using mero::gateway::JobState;
using mero::sim::SimModem;

// Lets a JobKind travel through the test table: addColumn and QFETCH carry it in a QVariant, which
// needs a declared metatype. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(mero::gateway::JobKind)

namespace {

using Fields = std::map<std::string, std::string>;

// The dialogues a modem received: group and bytes of each, in order.
QList<QPair<QByteArray, QByteArray>> Dialogues(const SimModem& modem)
{
    // The order of arrival is kept, so comparing two of these lists also catches dialogues that
    // hold the same bytes but come in another order.
    QList<QPair<QByteArray, QByteArray>> out;
    for (const mero::sim::Dialogue& d : modem.dialogues())
        out.append({QByteArray::fromStdString(d.group), QByteArray::fromStdString(d.bytes)});
    return out;
}

} // namespace

// Takes each row of one table down two paths, as a job that merod takes from its queue and as a
// command line for merocli, each ending at a simulated modem of its own. What the two modems
// recorded is then compared, so no expected bytes are written down here. A row that changes
// changes both sides together.
class GatewayWireTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameAsMerocliSend_data();
    void sameAsMerocliSend();
};

// The options are written once, in merocli's spelling, and sameAsMerocliSend derives the job's
// fields from them. A new row must keep to what that loop understands: a value may not begin with
// "--", and an option given as "@NAME" must end in "-file".
void GatewayWireTest::sameAsMerocliSend_data()
{
    QTest::addColumn<JobKind>("kind");
    QTest::addColumn<QStringList>("options"); // merocli's; "@NAME" reads the secret NAME from a file
    QTest::addColumn<QString>("subject");     // "-": none
    QTest::addColumn<QString>("text");

    QTest::newRow("sms") << JobKind::Sms
                         << QStringList{"--to", "01701234567", "--smsc", "01722270333", "--type", "PSTN"}
                         << "-"
                         << "Meeting moved to 10:30, room 2";
    // The line break in the text makes this a body of several lines.
    QTest::newRow("express") << JobKind::Express
                             << QStringList{"--dial", "0309876543", "--to", "Front desk", "--from", "Lab 2"}
                             << "Parcel"
                             << "Your parcel arrives today.\nAt the porter's lodge.";
    // The empty line in the middle of the text has to reach the modem the same way on both paths
    // too.
    QTest::newRow("fax") << JobKind::Fax << QStringList{"--dial", "0301234599"} << "Order 4711"
                         << "Please deliver 20 units.\n\nThanks";
    // Shared by both email rows, which differ in their POP3 flag, subject and text.
    const QStringList email{"--dial",
                            "019160",
                            "--to",
                            "anna.berg@example.net",
                            "--from",
                            "sim@vorn.example",
                            "--ppp-user",
                            "vorn",
                            "--ppp-password-file",
                            "@ppp-secret",
                            "--smtp-mailserver",
                            "smtp.example.net"};
    QTest::newRow("email") << JobKind::EMail << (email + QStringList{"--no-pop3-before-smtp"})
                           << "Quarterly figures"
                           << "Hello,\nthe figures follow.\nAnna";
    QTest::newRow("email, POP3 before SMTP")
        << JobKind::EMail << (email + QStringList{"--pop3-before-smtp"}) << "Re: figures"
        << "Thank you.";
    QTest::newRow("pop3") << JobKind::Pop3 << QStringList{"--dial",
                                                          "019160",
                                                          "--ppp-user",
                                                          "vorn",
                                                          "--ppp-password-file",
                                                          "@ppp-secret",
                                                          "--username",
                                                          "simuser",
                                                          "--password-file",
                                                          "@pop-secret",
                                                          "--pop3-mailserver",
                                                          "pop.example.net",
                                                          "--dont-delete"}
                          << "-"
                          << "";
}

void GatewayWireTest::sameAsMerocliSend()
{
    QFETCH(JobKind, kind);
    QFETCH(QStringList, options);
    QFETCH(QString, subject);
    QFETCH(QString, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());

    // The job: each option's name without "--" (and without "-file" for a
    // secret, which the job holds itself); a flag with an empty value.
    JobRequest request;
    request.kind = kind;
    QStringList cli{"--device", dir.filePath("cli-modem"), "send",
                    QString::fromLatin1(mero::gateway::KindWord(kind).data())};
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString name = options[i].mid(2);
        // An option is a flag when it is the last one or when another option follows it.
        // "--dont-delete" at the end of the pop3 row thus becomes the field "dont-delete" with an
        // empty value.
        const bool hasValue = i + 1 < options.size() && !options[i + 1].startsWith(QLatin1String("--"));
        if (!hasValue) {
            request.fields[name.toStdString()] = std::string();
            cli << options[i];
            continue;
        }
        // Moves on to the value, so the option's own name is now at i - 1 and the loop's next step
        // lands on the following option.
        QString value = options[++i];
        cli << options[i - 1];
        // Example: "--ppp-password-file", "@ppp-secret" writes a file ppp-secret holding the text
        // "ppp-secret", without a line end. merocli gets the option and that file's path, the job
        // gets the field "ppp-password" with the value "ppp-secret".
        if (value.startsWith(QLatin1Char('@'))) {
            const QString secret = value.mid(1);
            QFile file(dir.filePath(secret));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(secret.toUtf8());
            file.close();
            cli << file.fileName();
            name.chop(int(qstrlen("-file")));
            value = secret;
        } else {
            cli << value;
        }
        request.fields[name.toStdString()] = value.toStdString();
    }
    if (subject != QLatin1String("-")) {
        request.subject = subject.toStdString();
        cli << "--subject" << subject;
    }
    // A POP3 job has no text, so its body stays unset and merocli gets no "--text", not even an
    // empty one.
    if (kind != JobKind::Pop3) {
        request.body = text.toStdString();
        cli << "--text" << text;
    }

    // merod's job.
    SimModem viaMerod(dir.filePath("merod-modem").toStdString());
    viaMerod.start();
    rig::Merod merod(dir.filePath("merod"), {dir.filePath("merod-modem")},
                     QStringLiteral("sqlite:") + dir.filePath("queue.sqlite"));
    QString why;
    QVERIFY2(merod.start(&why), qPrintable(why));
    const auto queue = mero::gateway::Queue::Open(QStringLiteral("sqlite:") + dir.filePath("queue.sqlite"),
                                                  QStringLiteral("wire"));
    const qint64 id = queue->add(request).id;
    const auto state = rig::WaitFinal(*queue, id, 60000);
    // A job without a final state when the wait ends fails here as well, since an empty optional
    // never equals Ok.
    QVERIFY2(state == JobState::Ok, qPrintable(rig::StateName(state) + merod.errors()));
    // merod has ended before its modem's dialogues are read below, so it can add nothing to them.
    QCOMPARE(merod.terminate(), 0);

    // merocli's send.
    SimModem viaCli(dir.filePath("cli-modem").toStdString());
    viaCli.start();
    QProcess process;
    QDir().mkpath(dir.filePath("cli-locks"));
    process.setProcessEnvironment(rig::ChildEnvironment(dir.filePath("cli-locks")));
    process.start(QStringLiteral(MERO_MEROCLI), cli);
    // False both when merocli could not be started and when it is still running after a minute;
    // its exit status is looked at only after this.
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    const auto expected = Dialogues(viaCli);
    // Two empty lists would compare equal, so the reference must hold at least one dialogue for
    // the comparison to prove anything.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(Dialogues(viaMerod), expected);
}

QTEST_GUILESS_MAIN(GatewayWireTest)
#include "tst_gateway_wire.moc"
