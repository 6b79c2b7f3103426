// The window as a user who cannot see it, or sees it on an ordinary screen,
// meets it: every field says its caption to a screen reader, blank log lines
// are said as such, buttons keep the style's spacing, the note of a lost link
// leaves the log where it was, and an error box with a very long path fits
// the screen and names the path once. On a 1280 x 1024 screen of the
// offscreen platform.

#include "ConsoleFixture.h"
#include "ConsoleSubmission.h"
#include "ErrorBox.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <cstdlib>

namespace {

QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("(none)");
}

QString AccessibleValue(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Value) : QStringLiteral("(none)");
}

// A path of about 6,000 characters in folders of 200 below dir.
QString LongPath(const QString& dir, const QString& name)
{
    QString path = dir;
    for (int i = 0; path.size() < 6000; ++i)
        path += QLatin1Char('/') + QString(190, QLatin1Char('a' + i % 26)) + QString::number(1000000 + i);
    return path + QLatin1Char('/') + name;
}

// What an error box showed and where, seen while it was open.
struct ShownBox
{
    QRect frame;
    QRect ok; // the OK button, on the screen
    QRect room;
    QString text; // both texts, the folds taken out
    bool seen = false;
};

bool Look(QWidget* modal, ShownBox& shown)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (!box)
        return false;
    shown.seen = true;
    shown.frame = box->frameGeometry();
    shown.room = box->screen()->availableGeometry();
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    shown.ok = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
    shown.text = box->text() + QLatin1Char('\n') + box->informativeText();
    shown.text.remove(QLatin1Char('\n'));
    return false; // the closer closes it
}

} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT

public:
    // The platform's screen, set before the application starts.
    static void initMain()
    {
        static QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(R"({"screens": [{"name": "S1", "x": 0, "y": 0, "width": 1280, "height": 1024,
                           "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
            qFatal("cannot write the screen's configuration");
        file.close();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void fieldsSayTheirCaptions_data();
    void fieldsSayTheirCaptions();
    void progressBarSaysWhatIsUnderWay();
    void blankLogLinesAreSaid();
    void messageButtonsKeepTheStylesSpacing_data();
    void messageButtonsKeepTheStylesSpacing();
    void linkNoteLeavesTheLogInPlace();
    void longPathBoxFitsTheScreen_data();
    void longPathBoxFitsTheScreen();
};

void TestWindowLayout::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1280, 1024));
    // Accessibility on, as a screen reader that starts switches it on.
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
}

void TestWindowLayout::init()
{
    ClearLinkSettings();
}

void TestWindowLayout::fieldsSayTheirCaptions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    // Named by the setter button beside them.
    QTest::newRow("speaker") << "SpeakerVolume_ComboBox"
                             << "speaker vol.";
    QTest::newRow("MSN") << "MSN_Edit"
                         << "MSN";
    QTest::newRow("redial") << "Redial_CbBox"
                            << "Redial Attempts";
    QTest::newRow("redial delay") << "RedialDelay_CbBx"
                                  << "RedialDelay";
    // Named by the caption above them.
    QTest::newRow("SMS type") << "SMS_cb_Type"
                              << "Type";
    QTest::newRow("data bits") << "CoBxTM_DataBits"
                               << "DataBits";
    QTest::newRow("handshake") << "CoBxTM_Handshake"
                               << "Handshake:";
    QTest::newRow("dial prefix") << "ALL_DialPrefix_Edit"
                                 << "DialPrefix:";
    QTest::newRow("a password") << "POP3_UserPass_Edit"
                                << "Password:";
    QTest::newRow("message ID") << "MsgID_RxSpinEdit"
                                << "MessageID:";
    // No caption: what it chooses.
    QTest::newRow("message type") << "MailType_ComboBox"
                                  << "Message type";
}

void TestWindowLayout::fieldsSayTheirCaptions()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.modelToControls();
    auto* widget = form.findChild<QWidget*>(field);
    QVERIFY(widget);
    QCOMPARE(AccessibleName(widget), name);
    // A list still gives its current item as its value.
    if (auto* list = qobject_cast<QComboBox*>(widget)) {
        QCOMPARE(AccessibleValue(widget), list->currentText());
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->role(), QAccessible::ComboBox);
        QCOMPARE(QAccessible::queryAccessibleInterface(widget)->childCount(), 1);
    }
}

void TestWindowLayout::progressBarSaysWhatIsUnderWay()
{
    TStoreProgressBox box;
    box.setActivity(QStringLiteral("Store Parameters to Modem"), QStringLiteral("line 3 of 12"), 3, 12);
    box.show();
    auto* bar = box.findChild<QProgressBar*>();
    QVERIFY(bar);
    QCOMPARE(AccessibleName(bar), QStringLiteral("line 3 of 12"));
    box.setActivity(QString(), QStringLiteral("query 4 of 10"), 4, 10);
    QCOMPARE(AccessibleName(bar), QStringLiteral("query 4 of 10"));
}

void TestWindowLayout::blankLogLinesAreSaid()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.link().log().append("AT+T MSN?");
    form.link().log().append("");
    form.link().log().append("OK");
    form.Response_Memo->sync();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.Response_Memo);
    QCOMPARE(list->childCount(), 3);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("AT+T MSN?"));
    QCOMPARE(list->child(1)->text(QAccessible::Name), QStringLiteral("blank"));
    QCOMPARE(list->child(1)->text(QAccessible::Value), QString());
    QCOMPARE(list->child(2)->text(QAccessible::Name), QStringLiteral("OK"));
}

void TestWindowLayout::messageButtonsKeepTheStylesSpacing_data()
{
    QTest::addColumn<int>("points"); // the page's font; 0: as the window sets it
    QTest::newRow("the window's font") << 0;
    QTest::newRow("14 pt") << 14;
    QTest::newRow("18 pt") << 18;
}

// The buttons of the Get page keep the style's spacing and stay within the
// page, also in a larger font (a desktop that scales its fonts).
void TestWindowLayout::messageButtonsKeepTheStylesSpacing()
{
    QFETCH(int, points);
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    form.PageControl1->setCurrentWidget(form.Msg_TabSheet);
    if (points > 0) {
        QFont larger = form.Msg_TabSheet->font();
        larger.setPointSize(points);
        form.Msg_TabSheet->setFont(larger);
        QCOMPARE(form.DelMsg_BitBtn->font().pointSize(), points);
    }
    QCoreApplication::processEvents();
    QStyle* style = form.ReadMsg_BitBtn->style();
    int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
    if (spacing < 0)
        spacing = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
    QVERIFY(spacing > 0);
    const QRect read = form.ReadMsg_BitBtn->geometry();
    const QRect remove = form.DelMsg_BitBtn->geometry();
    QCOMPARE(read.top(), remove.top());
    const int gap = remove.left() - read.right() - 1;
    QVERIFY2(gap >= spacing, qPrintable(QStringLiteral("%1 < %2").arg(gap).arg(spacing)));
    // Both whole within their group, and the group within the page.
    QVERIFY2(form.GroupBox1->contentsRect().contains(remove),
             qPrintable(QStringLiteral("%1 + %2 in %3")
                            .arg(remove.left())
                            .arg(remove.width())
                            .arg(form.GroupBox1->contentsRect().width())));
    QVERIFY(form.Msg_TabSheet->rect().contains(form.GroupBox1->geometry()));
}

void TestWindowLayout::linkNoteLeavesTheLogInPlace()
{
    ConsoleRig rig;
    TForm1& form = rig.openIdle();
    QCoreApplication::processEvents();
    const auto logPlace = [&form] {
        return QRect(form.Response_Memo->mapTo(&form, QPoint(0, 0)), form.Response_Memo->size());
    };
    const QRect before = logPlace();
    const QSize client = form.Panel1->size();
    QVERIFY(!form.Lb_LinkState->isVisible());

    const std::string note = "COM1 is down (/dev/ttyUSB0: Input/output error). Connect the modem again and "
                             "the port reopens by itself, or choose another in \"RS232 Setup ...\".";
    form.showLinkNote(note);
    QCoreApplication::processEvents();
    QCOMPARE(logPlace(), before);
    QCOMPARE(form.Panel1->size(), client);
    QVERIFY(form.Lb_LinkState->isVisible());
    QCOMPARE(form.Lb_LinkState->text(), QString::fromStdString(note));
    // Below the working area, all of it in sight, every line of the text whole.
    const QRect place(form.Lb_LinkState->mapTo(&form, QPoint(0, 0)), form.Lb_LinkState->size());
    QVERIFY(place.top() >= form.Panel1->mapTo(&form, QPoint(0, form.Panel1->height())).y());
    QVERIFY(form.rect().contains(place));
    QVERIFY(form.Lb_LinkState->height() >= form.Lb_LinkState->heightForWidth(form.Lb_LinkState->width()));
    QVERIFY(place.width() >= client.width() / 2);

    form.showLinkNote({});
    QCoreApplication::processEvents();
    QCOMPARE(logPlace(), before);
    QVERIFY(!form.Lb_LinkState->isVisible());
}

void TestWindowLayout::longPathBoxFitsTheScreen_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reason");
    QTest::newRow("transcript file") << "transcript"
                                     << "File name too long";
    QTest::newRow("serial device") << "device"
                                   << "File name too long";
}

void TestWindowLayout::longPathBoxFitsTheScreen()
{
    QFETCH(QString, source);
    QFETCH(QString, reason);
    ConsoleRig rig;
    const QString path = LongPath(rig.dir.path(), QStringLiteral("file"));
    QVERIFY(path.size() >= 6000);
    ShownBox shown;
    rig.closer.leaveOpen = [&shown](QWidget* modal) { return Look(modal, shown); };
    if (source == QLatin1String("transcript")) {
        TForm1& form = rig.openIdle();
        form.setTranscriptFile(path.toStdString());
    } else {
        rig.open(path.toStdString());
    }
    QTRY_VERIFY_WITH_TIMEOUT(shown.seen, 10000);

    const QString where = QStringLiteral("box %1,%2 %3x%4, OK at %5,%6")
                              .arg(shown.frame.x())
                              .arg(shown.frame.y())
                              .arg(shown.frame.width())
                              .arg(shown.frame.height())
                              .arg(shown.ok.x())
                              .arg(shown.ok.y());
    QVERIFY2(shown.room.contains(shown.frame), qPrintable(where));
    QVERIFY2(shown.room.contains(shown.ok), qPrintable(where));
    // The path once, whole, and the reason after it.
    QCOMPARE(shown.text.count(path), 1);
    QVERIFY2(shown.text.endsWith(reason) || shown.text.contains(reason + QLatin1Char('.')),
             qPrintable(shown.text.right(200)));
}

QTEST_MAIN(TestWindowLayout)
#include "tst_window_layout.moc"
