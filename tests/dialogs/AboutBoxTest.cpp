// The About box: what it lists and labels for programs with a full record, a
// partial one or none, refilling on every showing and on a double click in
// its corner, and which keys close it.

#include "Infodlg.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

// Takes the texts from top to bottom, so comparing the result checks order and number as well as
// content. An empty list gives an empty result.
QStringList Entries(const QListWidget* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

const QStringList kFullRecord = {
    "CompanyName=Vorn",     "FileDescription=", "FileVersion=1.5.1.0", "InternalName=",
    "LegalCopyright=Vorn",  "LegalTradeMarks=", "OriginalFilename=",   "ProductName=MERO",
    "ProductVersion=1.5.1", "Comments=",
};

// Put into the labels before the box is shown. A label that still reads like this afterwards was
// left alone, which an empty starting text could not tell apart from being cleared.
const QString kEarlierCopyright = "Copyright: earlier";
const QString kEarlierVersion = "Version: earlier";

} // namespace

class AboutBoxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsRecord_data();
    void listsRecord();
    void everyShowingRebuilds();
    void cornerDoubleClickRefills();
    void closing_data();
    void closing();
    void appearance();
};

void AboutBoxTest::listsRecord_data()
{
    QTest::addColumn<QString>("path"); // empty: the running program
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("copyright");
    QTest::addColumn<QString>("version");

    QTest::newRow("full record") << QString(MERO_VERSION_FIXTURE_FULL) << kFullRecord << "Copyright: Vorn"
                                 << "Version: 1.5.1";
    QTest::newRow("only ProductVersion")
        << QString(MERO_VERSION_FIXTURE_PRODUCT_ONLY) << QStringList{"ProductVersion=1.5.1"}
        << kEarlierCopyright << "Version: 1.5.1";
    // The expected entries keep the relative order of kFullRecord, however the record itself is
    // arranged.
    QTest::newRow("keys in another order, an empty copyright")
        << QString(MERO_VERSION_FIXTURE_SHUFFLED)
        << QStringList{"CompanyName=Vorn", "LegalCopyright=", "ProductVersion=2.0",
                       "Comments=last but listed last"}
        << "Copyright: "
        << "Version: 2.0";
    // A record without usable values gives an empty list, not the line saying that no version
    // information was found; that line is for programs with no record at all.
    QTest::newRow("values only in another string table")
        << QString(MERO_VERSION_FIXTURE_FOREIGN_TABLE) << QStringList{} << kEarlierCopyright
        << kEarlierVersion;
    QTest::newRow("no record") << QString(MERO_VERSION_FIXTURE_NONE)
                               << QStringList{"Keine Versionsinformation gefunden"} << kEarlierCopyright
                               << kEarlierVersion;
    // A file that cannot be found is treated like one without a record: the same single line, and
    // both labels untouched.
    QTest::newRow("missing file") << "/nonexistent/mero" << QStringList{"Keine Versionsinformation gefunden"}
                                  << kEarlierCopyright << kEarlierVersion;
    // This test program is built without a record.
    QTest::newRow("running program") << QString() << QStringList{"Keine Versionsinformation gefunden"}
                                     << kEarlierCopyright << kEarlierVersion;
}

void AboutBoxTest::listsRecord()
{
    QFETCH(QString, path);
    QFETCH(QStringList, entries);
    QFETCH(QString, copyright);
    QFETCH(QString, version);

    TAboutBox box;
    // With an empty path the setter is not called at all, so the box keeps its own choice, the
    // running program.
    if (!path.isEmpty())
        box.setProgramPath(path);
    // Has to come before show(), because showing is what fills the list and the labels.
    box.Copyright()->setText(kEarlierCopyright);
    box.Version()->setText(kEarlierVersion);
    box.show();

    QCOMPARE(Entries(box.About_ListBox()), entries);
    QCOMPARE(box.Copyright()->text(), copyright);
    QCOMPARE(box.Version()->text(), version);
    QVERIFY(box.About_ListBox()->isVisible());
}

// Each showing reads the file again and starts the list afresh.
void AboutBoxTest::everyShowingRebuilds()
{
    TAboutBox box;
    box.setProgramPath(MERO_VERSION_FIXTURE_FULL);
    // Setting the path alone reads nothing into the list; the first showing does.
    QVERIFY(Entries(box.About_ListBox()).isEmpty());
    box.show();
    box.OKButton()->click();
    QVERIFY(!box.isVisible());
    box.show();
    // Ten entries again, not twenty: the second showing clears the list before it fills it.
    QCOMPARE(Entries(box.About_ListBox()), kFullRecord);

    box.close();
    // A new path takes effect at the next showing. This program has no LegalCopyright, so nothing
    // replaces the label found earlier.
    box.setProgramPath(MERO_VERSION_FIXTURE_PRODUCT_ONLY);
    box.show();
    QCOMPARE(Entries(box.About_ListBox()), QStringList{"ProductVersion=1.5.1"});
    // The copyright found at the first showing stays.
    QCOMPARE(box.Copyright()->text(), QString("Copyright: Vorn"));
}

void AboutBoxTest::cornerDoubleClickRefills()
{
    TAboutBox box;
    box.setProgramPath(MERO_VERSION_FIXTURE_FULL);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Makes eleven entries, so the comparison below only holds if the double click empties the
    // list before filling it again.
    box.About_ListBox()->addItem("stale entry");

    QTest::mouseDClick(box.Panel3(), Qt::LeftButton);
    QCOMPARE(Entries(box.About_ListBox()), kFullRecord);
    QVERIFY(box.isVisible());
}

void AboutBoxTest::closing_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("staysOpen");
    // A QDialog normally closes on Esc, so these two rows pin down a departure from the default.
    // The key is sent once to the box itself and once to the child with the focus, from where it
    // can travel up to the box.
    QTest::newRow("Esc on the box") << "esc-box" << true;
    QTest::newRow("Esc on the focused button") << "esc-focus" << true;
    QTest::newRow("Enter (default button)") << "enter" << false;
    QTest::newRow("OK") << "ok" << false;
    QTest::newRow("title bar close") << "close" << false;
}

void AboutBoxTest::closing()
{
    QFETCH(QString, action);
    QFETCH(bool, staysOpen);

    TAboutBox box;
    box.setProgramPath(MERO_VERSION_FIXTURE_FULL);
    box.show();
    // Waits for the window to be active, not merely exposed, since the key rows depend on which
    // child has the focus.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    // The names are those of closing_data(). The last branch takes whatever is left, so a misspelt
    // name would quietly test the title bar close.
    if (action == "esc-box")
        QTest::keyClick(&box, Qt::Key_Escape);
    else if (action == "esc-focus")
        QTest::keyClick(box.focusWidget(), Qt::Key_Escape);
    else if (action == "enter")
        QTest::keyClick(box.focusWidget(), Qt::Key_Return);
    else if (action == "ok")
        QTest::mouseClick(box.OKButton(), Qt::LeftButton);
    else
        box.close();
    QCOMPARE(box.isVisible(), staysOpen);
}

void AboutBoxTest::appearance()
{
    TAboutBox box;
    box.setProgramPath(MERO_VERSION_FIXTURE_FULL);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QCOMPARE(box.windowTitle(), QString("About"));
    QCOMPARE(box.size(), QSize(491, 313));
    // Equal minimum and maximum sizes mean that the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(box.font().pointSize(), 10);
    QCOMPARE(box.About_ListBox()->font().pointSize(), 8);
    for (const QLabel* label : {box.Copyright(), box.Version()}) {
        QCOMPARE(label->font().pointSize(), 8);
        QVERIFY(label->font().bold());
    }
    QCOMPARE(box.OKButton()->text(), QString("OK"));
    QVERIFY(box.OKButton()->isDefault());
    QVERIFY(box.OKButton()->font().bold());
    QVERIFY(!box.OKButton()->icon().isNull());
    QCOMPARE(box.focusWidget(), box.OKButton());
    // The corner area sits at the top right and paints nothing of its own.
    QCOMPARE(box.Panel3()->geometry(), QRect(491 - 17, 0, 17, 4));
    QVERIFY(!box.Panel3()->autoFillBackground());
    // It must stay shown although there is nothing to see: a hidden widget gets no mouse events,
    // and the double click would be lost.
    QVERIFY(box.Panel3()->isVisible());
}

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
