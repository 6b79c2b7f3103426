// The simulated modem as the console meets it: the test opens the device path
// with open(2), as the serial port does, writes command lines and reads the
// answers off the line.

#include "DeviceIdentity.h"
#include "SimModem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using mero::sim::Fault;
using mero::sim::SimModem;
using mero::sim::Verdict;
using Clock = std::chrono::steady_clock;

Q_DECLARE_METATYPE(mero::sim::Fault)
Q_DECLARE_METATYPE(mero::sim::Verdict)

namespace {

const QByteArray kEsc("\x1b");
const QByteArray kCtrlZ("\x1a");
const QByteArray kOk("\r\nOK\r\n");
const QByteArray kError("\r\nERROR\r\n");
const QByteArray kPrompt("\r\n> ");

QByteArray framed(const QByteArray& text)
{
    return "\r\n" + text + "\r\n";
}

// The console's end of the line: the device opened read-write, no controlling
// terminal, non-blocking, raw.
class Client
{
public:
    explicit Client(const std::string& path) : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios raw{};
        if (m_fd >= 0 && ::tcgetattr(m_fd, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(m_fd, TCSANOW, &raw);
        }
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

    void send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(m_fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd out{m_fd, POLLOUT, 0};
                ::poll(&out, 1, 1000);
            } else if (!(n < 0 && errno == EINTR)) {
                QFAIL("write to the modem failed");
            }
        }
    }
    void command(const QByteArray& line) { send(line + "\r"); }

    // The separate reads that arrive until the bytes end with terminator or the
    // timeout passes; with no terminator, all reads within the timeout.
    std::vector<QByteArray> readChunksUntil(const QByteArray& terminator, std::chrono::milliseconds timeout)
    {
        std::vector<QByteArray> chunks;
        QByteArray all;
        const auto deadline = Clock::now() + timeout;
        while (terminator.isEmpty() || !all.endsWith(terminator)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= 0ms) {
                break;
            }
            pollfd in{m_fd, POLLIN, 0};
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            chunks.emplace_back(buffer, n);
            all += chunks.back();
        }
        return chunks;
    }
    QByteArray readUntil(const QByteArray& terminator, std::chrono::milliseconds timeout = 5000ms)
    {
        QByteArray all;
        for (const QByteArray& chunk : readChunksUntil(terminator, timeout)) {
            all += chunk;
        }
        return all;
    }
    // Everything that arrives within window.
    QByteArray readFor(std::chrono::milliseconds window) { return readUntil(QByteArray(), window); }

private:
    int m_fd = -1;
};

// A running modem with a console attached.
struct Session
{
    SimModem modem;
    Client client{modem.devicePath()};

    explicit Session(const std::string& link = {}) : modem(link) { modem.start(); }

    void extended()
    {
        client.command("AT+VORN=2");
        QCOMPARE(client.readUntil(kOk), kOk);
    }
    // One exchange: the command line and every byte up to its final line.
    QByteArray exchange(const QByteArray& line, const QByteArray& end = kOk)
    {
        client.command(line);
        return client.readUntil(end);
    }
};

} // namespace

class TestSimModem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probeSeries();
    void lineEnds_data();
    void lineEnds();
    void errors_data();
    void errors();
    void setters_data();
    void setters();
    void sendStoresGroup_data();
    void sendStoresGroup();
    void promptDialogue_data();
    void promptDialogue();
    void messageStore();
    void clock_data();
    void clock();
    void simpleFaults_data();
    void simpleFaults();
    void splitAnswers();
    void delayIsALowerBound();
    void delayDoesNotHoldStop();
    void lateAnswersWhileReadingOn();
    void stopReadingFillsTheLine();
    void hangUp();
    void inject();
    void consoleReopensTheDevice();
    void linkReplacedAndRemoved();
    void linkRefusesAnOrdinaryFile();
    void recordFile_data();
    void recordFile();
    void recordFileShared();
    void unplugAndReturn();
    void lateVerdictGoesWithTheLine();
    void answerGoesWithTheLine();
};

// The console's probe: ESC and Ctrl-Z (no answer outside a dialogue), "AT", the
// switch, echo on, then the queries, each echoed and answered with its line
// and "OK". Everything received is recorded in order, at the time it came.
void TestSimModem::probeSeries()
{
    Session s;
    struct Step
    {
        QByteArray sent;
        QByteArray expected;
    };
    const QByteArray sendReport =
        framed("+T SEND: \"ALL; DialPrefix:0; ModemName:VORN-SIM; ModemNumber:0301234567\"") +
        framed("+T SEND: \"SMS; ServiceCentreNumber:01722270333; To:01711234567; Type:PSTN\"") +
        framed("+T SEND: \"Express; Dial:0309876543; To:Front desk; From:Lab 2\"") +
        framed("+T SEND: \"Fax; Dial:0301234599\"") +
        framed(
            "+T SEND: \"EMail; Dial:019160; To:anna.berg@example.net; From:sim@vorn.example; PPPUser:vorn; "
            "PPPPassword:ppp-secret; SMTPMailserver:smtp.example.net; Flags:PbS\"") +
        framed("+T SEND: \"POP3; Dial:019160; PPPUser:vorn; PPPPassword:ppp-secret; Username:simuser; "
               "Password:pop-secret; POP3Mailserver:pop.example.net; Flags:d\"") +
        framed("+T SEND: \"TransMode;Enabled:On;Com:C2;Baudrate:19200;Format:7E1;Handshake:XONXOFF;Keep:0;"
               "Password:secret\"") +
        kOk;
    auto query = [](const QByteArray& line, const QByteArray& answerLine) {
        return Step{line + "\r", line + "\r" + framed(answerLine) + kOk};
    };
    const std::vector<Step> steps = {
        {kEsc, ""},
        {kCtrlZ, ""},
        {"AT\r", kOk},
        {"AT+VORN=2\r", kOk},
        {"AT+T ECHO=\"ON\"\r", kOk}, // echo starts with the next line
        query("AT+T VERBOSE?", "+T Verbose: \"On\""),
        {"AT+T SEND=?\r", "AT+T SEND=?\r" + sendReport},
        query("AT+T SPEAKER?", "+T Speaker: \"Middle\""),
        query("AT+T MSN?", "+T MSN: \"12345\""),
        query("AT+T ANSWER?", "+T Answer: \"On\""),
        query("AT+T REDIAL?", "+T Redial: \"3\""),
        query("AT+T REDIALDELAY?", "+T RedialDelay: \"90\""),
        query("AT+T DIALRULES?", "+T DialRules: \"Tone,WaitForDialTone\""),
        query("AT+T TIME?", "+T Time: \"2026/12/20,14:05:09,+0100\""),
    };

    std::vector<std::pair<Clock::time_point, Clock::time_point>> windows;
    for (const Step& step : steps) {
        const auto before = Clock::now();
        s.client.send(step.sent);
        const QByteArray got = step.expected.isEmpty() ? s.client.readFor(200ms) : s.client.readUntil(kOk);
        QCOMPARE(got, step.expected);
        windows.emplace_back(before, Clock::now());
    }

    QVERIFY(s.modem.waitForReceived(steps.size(), 2000ms));
    const auto received = s.modem.received();
    QCOMPARE(received.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const bool control = i < 2;
        QCOMPARE(received[i].control, control);
        QCOMPARE(QByteArray::fromStdString(received[i].bytes),
                 control ? steps[i].sent : steps[i].sent.chopped(1));
        QVERIFY(received[i].at >= windows[i].first);
        QVERIFY(received[i].at <= windows[i].second);
    }
}

// Lines end at CR alone; LF is passed over wherever it stands; an empty line
// gets no answer; ESC or Ctrl-Z cancel an unfinished line.
void TestSimModem::lineEnds_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("recorded");

    QTest::newRow("bare CR") << QByteArray("\r") << QByteArray() << QStringList{""};
    QTest::newRow("CR LF") << QByteArray("AT\r\n") << kOk << QStringList{"AT"};
    QTest::newRow("LF inside a line") << QByteArray("A\nT\r") << kOk << QStringList{"AT"};
    QTest::newRow("LF alone ends nothing") << QByteArray("AT\n") << QByteArray() << QStringList{};
    QTest::newRow("ESC cancels the unfinished line") << QByteArray("ATZ\x1b"
                                                                   "AT\r")
                                                     << kOk << QStringList{"\x1b", "AT"};
}

void TestSimModem::lineEnds()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, recorded);

    Session s;
    s.client.send(sent);
    QCOMPARE(s.client.readFor(300ms), expected);
    QStringList got;
    for (const auto& item : s.modem.received()) {
        got << QString::fromStdString(item.bytes);
    }
    QCOMPARE(got, recorded);
}

void TestSimModem::errors_data()
{
    QTest::addColumn<bool>("switched");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("extended command before the switch") << false << QByteArray("AT+T VERBOSE?");
    QTest::newRow("plain unknown") << true << QByteArray("ATZ");
    QTest::newRow("lower case") << true << QByteArray("at");
    QTest::newRow("query word in mixed case") << true << QByteArray("AT+T Speaker?");
    QTest::newRow("unknown query") << true << QByteArray("AT+T VOLUME?");
    QTest::newRow("setter value unquoted") << true << QByteArray("AT+T Speaker=Max");
    QTest::newRow("setter value not offered") << true << QByteArray("AT+T Speaker=\"Loud\"");
    QTest::newRow("verbose in the answer's case") << true << QByteArray("AT+T VERBOSE=\"On\"");
    QTest::newRow("dial rules incomplete") << true << QByteArray("AT+T DialRules=\"Pulse\"");
    QTest::newRow("echo value unknown") << true << QByteArray("AT+T ECHO=\"YES\"");
    QTest::newRow("unknown group") << true << QByteArray("AT+T SEND=\"Memo; Dial:1\"");
    QTest::newRow("pair without colon") << true << QByteArray("AT+T SEND=\"ALL; DialPrefix\"");
    QTest::newRow("send unquoted") << true << QByteArray("AT+T SEND=ALL; DialPrefix:0");
    QTest::newRow("list of an unknown type") << true << QByteArray("AT+T LIST=\"Memo\"");
    QTest::newRow("read a missing message") << true << QByteArray("AT+T READ=99");
    QTest::newRow("read with a sign") << true << QByteArray("AT+T READ=-1");
    QTest::newRow("read without number") << true << QByteArray("AT+T READ=");
    QTest::newRow("delete a missing message") << true << QByteArray("AT+T DELETE=99");
    QTest::newRow("delete the free number") << true << QByteArray("AT+T DELETE=4");
    QTest::newRow("time without commas") << true << QByteArray("AT+T TIME=\"+0100\"");
    QTest::newRow("time with three commas")
        << true << QByteArray("AT+T TIME=\"2026/12/20,14:05:09,+0100,x\"");
    QTest::newRow("time on a day that does not exist")
        << true << QByteArray("AT+T TIME=\"2026/02/30,14:05:09,+0100\"");
    QTest::newRow("time of day out of range")
        << true << QByteArray("AT+T TIME=\"2026/12/20,24:00:00,+0100\"");
    QTest::newRow("time without seconds") << true << QByteArray("AT+T TIME=\"2026/12/20,14:05,+0100\"");
    QTest::newRow("time zone not a number") << true << QByteArray("AT+T TIME=\"2026/12/20,14:05:09,CET\"");
    QTest::newRow("time zone out of range") << true << QByteArray("AT+T TIME=\"2026/12/20,14:05:09,+1500\"");
}

// Refused commands answer "ERROR", change nothing and open no dialogue.
void TestSimModem::errors()
{
    QFETCH(bool, switched);
    QFETCH(QByteArray, line);

    Session s;
    if (switched) {
        s.extended();
    }
    QCOMPARE(s.exchange(line, kError), kError);
    QCOMPARE(s.modem.setting("Speaker"), std::string("Middle"));
    QCOMPARE(s.modem.groupValue("ALL", "DialPrefix"), std::string("0"));
    QCOMPARE(s.modem.setting("Time"), std::string("2026/12/20,14:05:09,+0100"));
    QCOMPARE(s.exchange("AT"), kOk);
}

void TestSimModem::setters_data()
{
    QTest::addColumn<QByteArray>("setter");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("answerLine");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");

    QTest::newRow("speaker") << QByteArray("AT+T Speaker=\"Max\"") << QByteArray("AT+T SPEAKER?")
                             << QByteArray("+T Speaker: \"Max\"") << "Speaker"
                             << "Max";
    QTest::newRow("msn") << QByteArray("AT+T MSN=\"*\"") << QByteArray("AT+T MSN?")
                         << QByteArray("+T MSN: \"*\"") << "MSN"
                         << "*";
    QTest::newRow("answer") << QByteArray("AT+T Answer=\"Off\"") << QByteArray("AT+T ANSWER?")
                            << QByteArray("+T Answer: \"Off\"") << "Answer"
                            << "Off";
    QTest::newRow("redial blank item") << QByteArray("AT+T Redial=\" \"") << QByteArray("AT+T REDIAL?")
                                       << QByteArray("+T Redial: \" \"") << "Redial"
                                       << " ";
    QTest::newRow("redial delay") << QByteArray("AT+T RedialDelay=\"120\"") << QByteArray("AT+T REDIALDELAY?")
                                  << QByteArray("+T RedialDelay: \"120\"") << "RedialDelay"
                                  << "120";
    QTest::newRow("dial rules") << QByteArray("AT+T DialRules=\"Pulse,NoWaitForDialTone\"")
                                << QByteArray("AT+T DIALRULES?")
                                << QByteArray("+T DialRules: \"Pulse,NoWaitForDialTone\"") << "DialRules"
                                << "Pulse,NoWaitForDialTone";
    QTest::newRow("verbose word becomes the answer's")
        << QByteArray("AT+T VERBOSE=\"OFF\"") << QByteArray("AT+T VERBOSE?")
        << QByteArray("+T Verbose: \"Off\"") << "Verbose"
        << "Off";
    QTest::newRow("time") << QByteArray("AT+T TIME=\"2027/01/02,03:04:05,-0330\"") << QByteArray("AT+T TIME?")
                          << QByteArray("+T Time: \"2027/01/02,03:04:05,-0330\"") << "Time"
                          << "2027/01/02,03:04:05,-0330";
    // The Set Time dialog's zone box starts with "0000"; a 12-hour locale writes AM and PM.
    QTest::newRow("time in a 12-hour form, zone without sign")
        << QByteArray("AT+T TIME=\"2027/1/2,3.04.05 pm,0000\"") << QByteArray("AT+T TIME?")
        << QByteArray("+T Time: \"2027/1/2,3.04.05 pm,0000\"") << "Time"
        << "2027/1/2,3.04.05 pm,0000";
}

void TestSimModem::setters()
{
    QFETCH(QByteArray, setter);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, answerLine);
    QFETCH(QString, name);
    QFETCH(QString, stored);

    Session s;
    s.extended();
    QCOMPARE(s.exchange(setter), kOk);
    QCOMPARE(QString::fromStdString(s.modem.setting(name.toStdString())), stored);
    QCOMPARE(s.exchange(query), framed(answerLine) + kOk);
}

void TestSimModem::sendStoresGroup_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("endByte");
    QTest::addColumn<QByteArray>("reportLine");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("SMS without Type")
        << QByteArray("AT+T SEND=\"SMS; ServiceCentreNumber:0172; To:0160\"") << kCtrlZ
        << QByteArray("+T SEND: \"SMS; ServiceCentreNumber:0172; To:0160\"") << "SMS"
        << "Type"
        << "";
    QTest::newRow("blank after the colon stays")
        << QByteArray("AT+T SEND=\"ALL; DialPrefix: 0; ModemName:; ModemNumber:\"") << kCtrlZ
        << QByteArray("+T SEND: \"ALL; DialPrefix: 0; ModemName:; ModemNumber:\"") << "ALL"
        << "DialPrefix"
        << " 0";
    QTest::newRow("TransMode with bare semicolons")
        << QByteArray("AT+T SEND=\"TransMode;Enabled:Off;Com:C1;Baudrate:9600;Format:8N1,5;Handshake:RTSCTS;"
                      "Keep:0;Password:\"")
        << kCtrlZ
        << QByteArray("+T SEND: \"TransMode;Enabled:Off;Com:C1;Baudrate:9600;Format:8N1,5;Handshake:RTSCTS;"
                      "Keep:0;Password:\"")
        << "TransMode"
        << "Format"
        << "8N1,5";
    QTest::newRow("POP3 closed with ESC keeps its pairs")
        << QByteArray("AT+T SEND=\"POP3; Dial:1; PPPUser:u; PPPPassword:p; Username:n; Password:w; "
                      "POP3Mailserver:m; Flags:.\"")
        << kEsc
        << QByteArray("+T SEND: \"POP3; Dial:1; PPPUser:u; PPPPassword:p; Username:n; Password:w; "
                      "POP3Mailserver:m; Flags:.\"")
        << "POP3"
        << "Password"
        << "w";
}

// A SEND command replaces its group's pairs and is answered by the prompt; the
// end byte closes the dialogue and "AT+T SEND=?" reports the pairs as sent.
void TestSimModem::sendStoresGroup()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, endByte);
    QFETCH(QByteArray, reportLine);
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QString, value);

    Session s;
    s.extended();
    QCOMPARE(s.exchange(command, kPrompt), kPrompt);
    s.client.send(endByte);
    QCOMPARE(s.client.readUntil(kOk), kOk);
    QCOMPARE(QString::fromStdString(s.modem.groupValue(group.toStdString(), key.toStdString())), value);
    const QByteArray report = s.exchange("AT+T SEND=?");
    QVERIFY2(report.contains(framed(reportLine)), report.constData());
}

void TestSimModem::promptDialogue_data()
{
    QTest::addColumn<QByteArray>("endByte");
    QTest::addColumn<bool>("kept");

    QTest::newRow("Ctrl-Z sends") << kCtrlZ << true;
    QTest::newRow("ESC abandons") << kEsc << false;
}

// With echo on, as after the probe: each text line (the empty one too) is
// echoed and prompted for; the end byte is confirmed with "OK". A sent
// message joins the store, an abandoned one does not; the CR the console sends
// after ESC is an empty line outside the dialogue and gets no answer.
void TestSimModem::promptDialogue()
{
    QFETCH(QByteArray, endByte);
    QFETCH(bool, kept);

    Session s;
    s.extended();
    QCOMPARE(s.exchange("AT+T ECHO=\"ON\""), kOk);
    const QByteArray send = "AT+T SEND=\"Express; Dial:0301; To:Desk; From:Lab\"";
    QCOMPARE(s.exchange(send, kPrompt), send + "\r" + kPrompt);
    for (const QByteArray& line : {QByteArray("Subject"), QByteArray(), QByteArray("Body")}) {
        QCOMPARE(s.exchange(line, kPrompt), line + "\r" + kPrompt);
    }
    s.client.send(endByte + "\r");
    QCOMPARE(s.client.readFor(300ms), kOk + "\r");

    const QByteArray expected = kept ? framed("+T READ: 4; Type:Express; To:Desk; Time:2026/12/20,14:05:09") +
                                           framed("Subject") + framed("") + framed("Body") + kOk
                                     : kError;
    QCOMPARE(s.exchange("AT+T READ=4", kept ? kOk : kError), "AT+T READ=4\r" + expected);
}

// The store starts with received and sent messages of each type under numbers
// 1 to 10, 4 free; LIST filters by type in the order of the numbers, READ shows
// one, DELETE removes it for good, and a new message takes the lowest free number.
void TestSimModem::messageStore()
{
    Session s;
    s.extended();
    const QByteArray sms1 =
        framed("+T LIST: 1; Type:SMS; From:01711234567; Time:2026/12/19,09:12:44; Lines:1");
    const QByteArray email2 =
        framed("+T LIST: 2; Type:EMail; From:anna.berg@example.net; Time:2026/12/19,17:40:02; Lines:4");
    const QByteArray express3 =
        framed("+T LIST: 3; Type:Express; From:0309876543; Time:2026/12/20,08:01:15; Lines:2");
    const QByteArray sms5 = framed("+T LIST: 5; Type:SMS; To:01719876543; Time:2026/12/19,11:30:00; Lines:1");
    const QByteArray fax6 = framed("+T LIST: 6; Type:Fax; To:0301234599; Time:2026/12/19,12:02:31; Lines:3");
    const QByteArray email7 =
        framed("+T LIST: 7; Type:EMail; To:anna.berg@example.net; Time:2026/12/19,18:15:47; Lines:2");
    const QByteArray express8 =
        framed("+T LIST: 8; Type:Express; To:Front desk; Time:2026/12/20,07:45:00; Lines:2");
    const QByteArray fax9 = framed("+T LIST: 9; Type:Fax; To:0407654321; Time:2026/12/20,09:20:05; Lines:2");
    const QByteArray sms10 =
        framed("+T LIST: 10; Type:SMS; From:01761112233; Time:2026/12/20,10:03:12; Lines:1");
    const QByteArray all = sms1 + email2 + express3 + sms5 + fax6 + email7 + express8 + fax9 + sms10;

    QCOMPARE(s.exchange("AT+T LIST"), all + kOk);
    QCOMPARE(s.exchange("AT+T LIST=\"ALL\""), all + kOk);
    QCOMPARE(s.exchange("AT+T LIST=\"SMS\""), sms1 + sms5 + sms10 + kOk);
    QCOMPARE(s.exchange("AT+T LIST=\"Express\""), express3 + express8 + kOk);
    QCOMPARE(s.exchange("AT+T LIST=\"EMail\""), email2 + email7 + kOk);
    QCOMPARE(s.exchange("AT+T LIST=\"Fax\""), fax6 + fax9 + kOk);
    QCOMPARE(s.exchange("AT+T READ=3"),
             framed("+T READ: 3; Type:Express; From:0309876543; Time:2026/12/20,08:01:15") +
                 framed("Parcel") + framed("Your parcel arrives today.") + kOk);
    QCOMPARE(s.exchange("AT+T DELETE=2"), kOk);
    QCOMPARE(s.exchange("AT+T READ=2", kError), kError);
    QCOMPARE(s.exchange("AT+T DELETE=2", kError), kError);
    QCOMPARE(s.exchange("AT+T LIST=\"EMail\""), email7 + kOk);

    // Two messages sent: the first takes 2, the second 4.
    for (const QByteArray& to : {QByteArray("0301"), QByteArray("0302")}) {
        QCOMPARE(s.exchange("AT+T SEND=\"Fax; Dial:" + to + "\"", kPrompt), kPrompt);
        QCOMPARE(s.exchange("Page", kPrompt), kPrompt);
        s.client.send(kCtrlZ);
        QCOMPARE(s.client.readUntil(kOk), kOk);
    }
    QCOMPARE(s.exchange("AT+T LIST=\"Fax\""),
             framed("+T LIST: 2; Type:Fax; To:0301; Time:2026/12/20,14:05:09; Lines:1") +
                 framed("+T LIST: 4; Type:Fax; To:0302; Time:2026/12/20,14:05:09; Lines:1") + fax6 + fax9 +
                 kOk);
}

// A stopped clock reports what was set however long ago; a running one goes on
// from it in the form it was set, over midnight and the year's end too.
void TestSimModem::clock_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("laterStart");
    QTest::addColumn<QByteArray>("laterEnd");

    QTest::newRow("24-hour") << QByteArray("2026/12/31,23:59:59,+0100") << QByteArray("2027/01/01,00:0")
                             << QByteArray(",+0100");
    QTest::newRow("12-hour") << QByteArray("2026/12/31,11:59:59 PM,-0330") << QByteArray("2027/01/01,12:0")
                             << QByteArray(" AM,-0330");
    QTest::newRow("one-digit hour, other separator")
        << QByteArray("2028/02/28,9.59.59 am,0000") << QByteArray("2028/02/28,10.0")
        << QByteArray(" am,0000");
}

void TestSimModem::clock()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, laterStart);
    QFETCH(QByteArray, laterEnd);

    Session s;
    s.extended();
    QCOMPARE(s.exchange("AT+T TIME=\"" + value + "\""), kOk);
    std::this_thread::sleep_for(1100ms);
    QCOMPARE(s.exchange("AT+T TIME?"), framed("+T Time: \"" + value + "\"") + kOk);

    s.modem.setClockRunning(true);
    std::this_thread::sleep_for(1100ms); // at least one second on
    const QByteArray answer = s.exchange("AT+T TIME?");
    const QByteArray reading =
        answer.mid(answer.indexOf('"') + 1, answer.lastIndexOf('"') - answer.indexOf('"') - 1);
    QVERIFY2(reading.startsWith(laterStart) && reading.endsWith(laterEnd), reading.constData());

    // Stopping keeps the time shown; a value that is no clock is reported as it stands.
    s.modem.setClockRunning(false);
    const std::string stopped = s.modem.setting("Time");
    QVERIFY2(QByteArray::fromStdString(stopped).startsWith(laterStart), stopped.c_str());
    s.modem.setSetting("Time", "no clock");
    s.modem.setClockRunning(true);
    QCOMPARE(s.exchange("AT+T TIME?"), framed("+T Time: \"no clock\"") + kOk);
}

void TestSimModem::simpleFaults_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("silent") << Fault::Silent << QByteArray("AT") << QByteArray();
    QTest::newRow("only error: AT") << Fault::OnlyError << QByteArray("AT") << kError;
    QTest::newRow("only error: switch") << Fault::OnlyError << QByteArray("AT+VORN=2") << kError;
    QTest::newRow("no line ends") << Fault::NoLineEnds << QByteArray("AT") << QByteArray("OK");
}

// Faults that change what a line is answered with; the line is still received.
void TestSimModem::simpleFaults()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, expected);

    Session s;
    s.modem.setFault(fault);
    s.client.command(line);
    QVERIFY(s.modem.waitForReceived(1, 2000ms));
    QCOMPARE(s.client.readFor(300ms), expected);
    QCOMPARE(QByteArray::fromStdString(s.modem.received().at(0).bytes), line);

    s.modem.setFault(Fault::None);
    QCOMPARE(s.exchange("AT"), kOk);
}

// An answer written byte by byte reaches the reader in several reads, intact.
void TestSimModem::splitAnswers()
{
    Session s;
    s.extended();
    const QByteArray whole = s.exchange("AT+T SEND=?");
    s.modem.setFault(Fault::SplitAnswers);
    s.client.command("AT+T SEND=?");
    const auto chunks = s.client.readChunksUntil(kOk, 20000ms);
    QVERIFY(chunks.size() > 1);
    QByteArray joined;
    for (const QByteArray& chunk : chunks) {
        joined += chunk;
    }
    QCOMPARE(joined, whole);
}

void TestSimModem::delayIsALowerBound()
{
    Session s;
    constexpr auto delay = 300ms;
    s.modem.setFault(Fault::Delay, delay);
    const auto sent = Clock::now();
    QCOMPARE(s.exchange("AT"), kOk);
    QVERIFY(Clock::now() - sent >= delay);
}

// A modem waiting out a long delay still stops when told, without answering.
void TestSimModem::delayDoesNotHoldStop()
{
    Session s;
    constexpr auto delay = 60s;
    s.modem.setFault(Fault::Delay, delay);
    s.client.command("AT");
    QVERIFY(s.modem.waitForReceived(1, 2000ms));
    const auto stopping = Clock::now();
    s.modem.stop();
    QVERIFY(Clock::now() - stopping < delay);
    QCOMPARE(s.client.readFor(100ms), QByteArray());
}

// A late modem reads on while its answers are due: the second line is taken
// before the first answer goes out, and each answer comes no sooner than the
// delay after its line, in order. Stopping drops what is still due.
void TestSimModem::lateAnswersWhileReadingOn()
{
    Session s;
    s.extended();
    constexpr auto delay = 1000ms;
    s.modem.setFault(Fault::Late, delay);
    s.modem.clearReceived();
    const auto sent = Clock::now();
    s.client.command("AT");
    s.client.command("AT+T SPEAKER?");
    // The first answer, and the second with it if both came in one read.
    QByteArray answers = s.client.readUntil(kOk);
    const auto firstAnswer = Clock::now();
    const QByteArray expected = kOk + framed("+T Speaker: \"Middle\"") + kOk;
    if (answers != expected)
        answers += s.client.readUntil(kOk);
    const auto lastAnswer = Clock::now();
    QCOMPARE(answers, expected);
    const std::vector<mero::sim::Received> received = s.modem.received();
    QCOMPARE(received.size(), std::size_t(2));
    QVERIFY(received[1].at < firstAnswer);
    QVERIFY(firstAnswer - sent >= delay);
    QVERIFY(lastAnswer - received[1].at >= delay);

    s.client.command("AT");
    QVERIFY(s.modem.waitForReceived(3, 2000ms));
    s.modem.stop();
    QCOMPARE(s.client.readFor(delay + 200ms), QByteArray());
}

// A modem that stops reading lets the line fill up until the console's writes
// would block; once it reads again, the bytes are taken and it answers again.
void TestSimModem::stopReadingFillsTheLine()
{
    Session s;
    s.modem.setFault(Fault::StopReading);
    const QByteArray filler(1024, 'x');
    bool full = false;
    for (int i = 0; i < 64 * 1024 && !full; ++i) {
        const ssize_t n = ::write(s.client.fd(), filler.constData(), static_cast<std::size_t>(filler.size()));
        full = n < 0 && errno == EAGAIN;
        QVERIFY(n > 0 || full);
    }
    QVERIFY(full);
    QVERIFY(s.modem.received().empty());

    s.modem.setFault(Fault::None);
    pollfd out{s.client.fd(), POLLOUT, 0};
    QCOMPARE(::poll(&out, 1, 5000), 1);
    s.client.send("\r");
    QCOMPARE(s.client.readUntil(kError), kError); // the filler was one long unknown line
    QCOMPARE(s.exchange("AT"), kOk);
}

// The console sees the hang-up on its descriptor: POLLHUP, and a read that
// fails with EIO or finds the end.
void TestSimModem::hangUp()
{
    Session s;
    QCOMPARE(s.exchange("AT"), kOk);
    s.modem.setFault(Fault::HangUp);
    pollfd in{s.client.fd(), POLLIN, 0};
    QCOMPARE(::poll(&in, 1, 5000), 1);
    QVERIFY(in.revents & POLLHUP);
    char byte = 0;
    const ssize_t n = ::read(s.client.fd(), &byte, 1);
    QVERIFY(n == 0 || (n < 0 && errno == EIO));
}

// Unsolicited bytes arrive as given, also between two answers.
void TestSimModem::inject()
{
    Session s;
    s.modem.inject("\r\nRING\r\n");
    QCOMPARE(s.client.readUntil("RING\r\n"), QByteArray("\r\nRING\r\n"));
    QCOMPARE(s.exchange("AT"), kOk);
}

// The console closes the device and opens it again (new settings, off line and
// back): the modem goes on answering on the new descriptor.
void TestSimModem::consoleReopensTheDevice()
{
    Session s;
    QCOMPARE(s.exchange("AT"), kOk);
    s.client.close();
    QVERIFY(!s.modem.waitForReceived(2, 200ms));
    Client again(s.modem.devicePath());
    QVERIFY(again.fd() >= 0);
    again.command("AT");
    QCOMPARE(again.readUntil(kOk), kOk);
    QCOMPARE(s.modem.received().size(), std::size_t(2));
}

// An old link at the path is replaced by one to the new device, and the link
// goes with the modem.
void TestSimModem::linkReplacedAndRemoved()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string link = dir.filePath("modem").toStdString();
    QCOMPARE(::symlink("/dev/null-left-over", link.c_str()), 0);
    {
        SimModem modem(link);
        QCOMPARE(modem.devicePath(), link);
        char target[256] = {};
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        QVERIFY(n > 0);
        QCOMPARE(std::string(target, static_cast<std::size_t>(n)), modem.slavePath());
        modem.start();
        Client client(link);
        client.command("AT");
        QCOMPARE(client.readUntil(kOk), kOk);
    }
    struct stat info
    {
    };
    QCOMPARE(::lstat(link.c_str(), &info), -1);
}

// A path that holds an ordinary file is not clobbered.
void TestSimModem::linkRefusesAnOrdinaryFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("modem"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep");
    file.close();
    QVERIFY_THROWS_EXCEPTION(std::system_error, mero::sim::Pty(file.fileName().toStdString()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

namespace {

// The record file's lines as JSON objects.
QList<QJsonObject> recordLines(const QString& path)
{
    QFile file(path);
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty()) {
            lines.append(QJsonDocument::fromJson(line).object());
        }
    }
    return lines;
}

// A string of the record as the bytes it stands for.
QByteArray recordBytes(const QJsonValue& value)
{
    return value.toString().toLatin1();
}

std::string linkTarget(const std::string& link)
{
    char target[256] = {};
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

void TestSimModem::recordFile_data()
{
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QByteArray>("errorFor");
    QTest::addColumn<QByteArray>("endByte");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<bool>("answered");

    QTest::newRow("sent") << Verdict::Ok << QByteArray() << kCtrlZ << kOk << "ok" << true;
    QTest::newRow("abandoned") << Verdict::Ok << QByteArray() << kEsc << kOk << "ok" << true;
    QTest::newRow("failing everything")
        << Verdict::Error << QByteArray() << kCtrlZ << kError << "error" << true;
    QTest::newRow("no verdict") << Verdict::Never << QByteArray() << kCtrlZ << QByteArray() << "none"
                                << false;
    QTest::newRow("failing a text line")
        << Verdict::Ok << QByteArray("\xe9t\xe9") << kCtrlZ << kError << "error" << true;
    QTest::newRow("failing a recipient")
        << Verdict::Ok << QByteArray("To:0170") << kCtrlZ << kError << "error" << true;
    QTest::newRow("a rule that does not match")
        << Verdict::Ok << QByteArray("nowhere") << kCtrlZ << kOk << "ok" << true;
    // An ESC sends nothing, so a rule for a text does not fail it.
    QTest::newRow("abandoned, matching a rule")
        << Verdict::Ok << QByteArray("Body") << kEsc << kOk << "ok" << true;
}

// An accepted dialogue leaves one line in the record file once its verdict is
// given: the SEND line, the text lines with every byte as it came, the end
// byte, the verdict and whether it went out, and the times of the SEND line and
// the end byte. A SEND refused with ERROR and a lone end byte leave nothing;
// a failed message is not stored.
void TestSimModem::recordFile()
{
    QFETCH(Verdict, verdict);
    QFETCH(QByteArray, errorFor);
    QFETCH(QByteArray, endByte);
    QFETCH(QByteArray, answer);
    QFETCH(QString, recorded);
    QFETCH(bool, answered);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("record.jsonl");
    Session s;
    s.modem.setRecordFile(path.toStdString());
    s.modem.setVerdict(verdict);
    if (!errorFor.isEmpty()) {
        s.modem.setVerdictFor(errorFor.toStdString(), Verdict::Error);
    }
    s.modem.setSendAnswer("Fax", mero::sim::SendAnswer::Error);
    s.extended();
    QCOMPARE(s.exchange("AT+T SEND=\"Fax; Dial:0301\"", kError), kError);
    s.client.send(kCtrlZ);

    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    const QByteArray send = "AT+T SEND=\"SMS; To:01701234; Type:PSTN\"";
    QCOMPARE(s.exchange(send, kPrompt), kPrompt);
    const QByteArray text = "Caf\xe9 \"\\ \x01\xe9t\xe9";
    QCOMPARE(s.exchange(text, kPrompt), kPrompt);
    QCOMPARE(s.exchange("Body", kPrompt), kPrompt);
    s.client.send(endByte);
    QCOMPARE(s.client.readFor(300ms), answer);
    const qint64 after = QDateTime::currentMSecsSinceEpoch() * 1000 + 1000;

    const QList<QJsonObject> lines = recordLines(path);
    QCOMPARE(lines.size(), 1);
    const QJsonObject& line = lines.front();
    QCOMPARE(line.value("modem").toString().toStdString(), s.modem.devicePath());
    QCOMPARE(recordBytes(line.value("send")), send);
    QCOMPARE(line.value("group").toString(), QStringLiteral("SMS"));
    const QJsonArray texts = line.value("lines").toArray();
    QCOMPARE(texts.size(), 2);
    QCOMPARE(recordBytes(texts.at(0)), text);
    QCOMPARE(recordBytes(texts.at(1)), QByteArray("Body"));
    QCOMPARE(line.value("end").toString(),
             endByte == kCtrlZ ? QStringLiteral("ctrl-z") : QStringLiteral("esc"));
    QCOMPARE(line.value("verdict").toString(), recorded);
    QCOMPARE(line.value("answered").toBool(true), answered);
    const auto sendAt = line.value("send_at_us").toInteger();
    const auto endAt = line.value("end_at_us").toInteger();
    QVERIFY2(before <= sendAt && sendAt <= endAt && endAt <= after, qPrintable(QString::number(sendAt)));

    const bool stored = endByte == kCtrlZ && recorded == QStringLiteral("ok");
    QCOMPARE(s.exchange("AT+T READ=4", stored ? kOk : kError).endsWith(stored ? kOk : kError), true);
}

// Two modems append to one file; each line names its modem and stays whole.
void TestSimModem::recordFileShared()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("record.jsonl");
    Session a(dir.filePath("a").toStdString());
    Session b(dir.filePath("b").toStdString());
    for (Session* s : {&a, &b}) {
        s->modem.setRecordFile(path.toStdString());
        s->extended();
    }
    constexpr int kEach = 20;
    for (int i = 0; i < kEach; ++i) {
        for (Session* s : {&a, &b}) {
            s->client.command("AT+T SEND=\"Express; Dial:1\"");
            s->client.command("message " + QByteArray::number(i));
            s->client.send(kCtrlZ);
        }
    }
    for (Session* s : {&a, &b}) {
        QTRY_VERIFY_WITH_TIMEOUT(s->modem.received().size() == 3 * kEach + 1, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(recordLines(path).size(), 2 * kEach, 5000);
    QMap<QString, int> counted;
    for (const QJsonObject& line : recordLines(path)) {
        QCOMPARE(line.value("end").toString(), QStringLiteral("ctrl-z"));
        ++counted[line.value("modem").toString()];
    }
    QCOMPARE(counted.value(dir.filePath("a")), kEach);
    QCOMPARE(counted.value(dir.filePath("b")), kEach);
}

// Pulled out, the modem's line hangs up on the console and its link goes; it
// comes back after the time away on another terminal under the same link, as
// the same device to whoever tells devices apart, and with all it held (the
// extended commands stay switched on).
void TestSimModem::unplugAndReturn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string link = dir.filePath("by-id-modem").toStdString();
    Session s(link);
    s.extended();
    const std::string oldSlave = s.modem.slavePath();
    QCOMPARE(linkTarget(link), oldSlave);
    const auto before = mero::IdentifyDeviceAt(link);
    QVERIFY(before);
    QCOMPARE(before->kind, mero::DeviceIdentity::Kind::PseudoTerminal);

    s.modem.unplug(500ms);
    pollfd in{s.client.fd(), POLLIN, 0};
    QCOMPARE(::poll(&in, 1, 5000), 1);
    QVERIFY(in.revents & POLLHUP);
    // Closed at once, so that the old number is free to be taken again.
    s.client.close();
    struct stat info
    {
    };
    QCOMPARE(::lstat(link.c_str(), &info), -1);
    QCOMPARE(::lstat(oldSlave.c_str(), &info), -1);
    QCOMPARE(s.modem.returns(), 0u);

    QTRY_COMPARE_WITH_TIMEOUT(s.modem.returns(), 1u, 5000);
    const std::string newSlave = s.modem.slavePath();
    QVERIFY(newSlave != oldSlave);
    QCOMPARE(linkTarget(link), newSlave);
    const auto after = mero::IdentifyDeviceAt(link);
    QVERIFY(after);
    QCOMPARE(mero::CompareDevices(*before, *after), mero::DeviceMatch::Same);

    Client again(link);
    QVERIFY(again.fd() >= 0);
    again.command("AT+T SPEAKER?");
    QCOMPARE(again.readUntil(kOk), framed("+T Speaker: \"Middle\"") + kOk);
}

// A late verdict not yet given when the line goes is never given: the record
// keeps the modem's verdict as not answered, and the new line starts empty.
void TestSimModem::lateVerdictGoesWithTheLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("record.jsonl");
    const std::string link = dir.filePath("modem").toStdString();
    Session s(link);
    s.modem.setRecordFile(path.toStdString());
    s.modem.setVerdict(Verdict::Ok, 60s);
    s.extended();
    QCOMPARE(s.exchange("AT+T SEND=\"Express; Dial:1\"", kPrompt), kPrompt);
    QCOMPARE(s.exchange("Parcel", kPrompt), kPrompt);
    s.client.send(kCtrlZ);
    QVERIFY(s.modem.waitForReceived(4, 2000ms));
    s.modem.unplug(0ms);
    QTRY_COMPARE_WITH_TIMEOUT(s.modem.returns(), 1u, 5000);
    const QList<QJsonObject> lines = recordLines(path);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.front().value("verdict").toString(), QStringLiteral("ok"));
    QCOMPARE(lines.front().value("answered").toBool(true), false);

    Client again(link);
    again.command("AT");
    QCOMPARE(again.readUntil(kOk, 2000ms), kOk);
}

// Unplugged the moment a line arrives (from the received handler), the
// modem's answer to that line never reaches the old line.
void TestSimModem::answerGoesWithTheLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string link = dir.filePath("modem").toStdString();
    SimModem modem(link);
    modem.setReceivedHandler([&modem](const mero::sim::Received& item) {
        if (item.bytes == "Parcel")
            modem.unplug(200ms);
    });
    modem.start();
    Client client(link);
    client.command("AT+VORN=2");
    QCOMPARE(client.readUntil(kOk), kOk);
    client.command("AT+T SEND=\"Express; Dial:1\"");
    QCOMPARE(client.readUntil(kPrompt), kPrompt);
    client.command("Parcel");
    QCOMPARE(client.readFor(300ms), QByteArray());
    pollfd in{client.fd(), POLLIN, 0};
    QCOMPARE(::poll(&in, 1, 0), 1);
    QVERIFY(in.revents & POLLHUP);
    QTRY_COMPARE_WITH_TIMEOUT(modem.returns(), 1u, 5000);
}

QTEST_GUILESS_MAIN(TestSimModem)
#include "tst_simmodem.moc"
