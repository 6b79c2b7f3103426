/*
 * Shows a fixed-size box that lists the version record of one executable, by default the running
 * program. The constructor stores the path and builds the widgets but reads nothing; the reading
 * happens in Panel3DblClick, reached through showEvent and FormShow on every show and through
 * eventFilter on a double click. Each reading clears the list first, so repeating it adds no
 * duplicate lines. A path set before the box is shown therefore decides what appears.
 */
#include "Infodlg.h"

#include "VersionInfo.h"

#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <array>
#include <string>
#include <vector>

namespace {

// The keys of the version record, in the order the list shows them.
constexpr std::array<const char*, 10> kVersionKeys = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
    "LegalTradeMarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments",
};

const char* const kNoVersionInfo = "Keine Versionsinformation gefunden";

// Works on its own copy, so the caller's font stays as it was; leaving out bold turns a bold font
// back to normal weight.
QFont WithPointSize(QFont font, int points, bool bold = false)
{
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent), m_programPath(QFile::decodeName(QByteArray::fromStdString(mero::ExeName())))
{
    setWindowTitle("About");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFont(WithPointSize(font(), 10));
    // The children sit at absolute coordinates worked out for this size, with no layout on the
    // dialog itself, so a change here must go with the numbers in buildLayout.
    setFixedSize(491, 313);
    buildLayout();
    // m_okButton is null until buildLayout has run, so the connection has to follow it.
    connect(m_okButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

void TAboutBox::buildLayout()
{
    m_bevel = new QFrame(this);
    m_bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    m_bevel->setGeometry(13, 8, 465, 257);

    m_listFrame = new QFrame(m_bevel);
    m_listFrame->setObjectName("Panel1");
    m_listFrame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_listFrame->setGeometry(8, 8, 450, 151);
    m_aboutListBox = new QListWidget(m_listFrame);
    m_aboutListBox->setObjectName("About_ListBox");
    m_aboutListBox->setFont(WithPointSize(font(), 8));
    auto* listLayout = new QVBoxLayout(m_listFrame);
    listLayout->setContentsMargins(m_listFrame->frameWidth(), m_listFrame->frameWidth(),
                                   m_listFrame->frameWidth(), m_listFrame->frameWidth());
    listLayout->addWidget(m_aboutListBox);

    // Coordinates are relative to m_bevel: this label spans 8 to 229 and the version label 237 to
    // 458, where the list frame ends too (8 + 450).
    m_copyright = new QLabel(m_bevel);
    m_copyright->setObjectName("Copyright");
    m_copyright->setFont(WithPointSize(font(), 8, true));
    m_copyright->setGeometry(8, 167, 221, 17);
    m_copyright->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_version = new QLabel(m_bevel);
    m_version->setObjectName("Version");
    m_version->setFont(WithPointSize(font(), 8, true));
    m_version->setGeometry(237, 167, 221, 17);
    m_version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_okButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    m_okButton->setObjectName("OKButton");
    m_okButton->setFont(WithPointSize(font(), 10, true));
    // x comes to 389, so the right edge falls at 389 + 89 = 478, in line with the bevel's (13 +
    // 465).
    m_okButton->setGeometry(491 - 13 - 89, 276, 89, 29);
    m_okButton->setDefault(true);

    // A hidden corner: no border, no fill of its own, so it shows only the
    // dialog's colour; a double click reads the record again.
    m_panel3 = new QWidget(this);
    m_panel3->setObjectName("Panel3");
    m_panel3->setGeometry(491 - 17, 0, 17, 4);
    m_panel3->installEventFilter(this);
    m_panel3->raise();
}

void TAboutBox::FormShow()
{
    Panel3DblClick();
}

void TAboutBox::Panel3DblClick()
{
    m_aboutListBox->clear();
    const std::string path = QFile::encodeName(m_programPath).toStdString();
    const std::uint32_t size = mero::GetFileVersionInfoSizeA(path);
    if (size == 0) {
        m_aboutListBox->addItem(kNoVersionInfo);
    } else {
        std::vector<char> buffer(size);
        if (!mero::GetFileVersionInfoA(path, size, buffer.data()))
            buffer.clear(); // the file changed meanwhile: no key is found
        for (const char* key : kVersionKeys) {
            std::string_view value;
            // A key that the record lacks gets no line in the list.
            if (!mero::VerQueryValueA(buffer, std::string(mero::kStringTablePath) + key, value))
                continue;
            const QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
            m_aboutListBox->addItem(QString("%1=%2").arg(key, text));
            // The view makes this compare characters; two plain const char pointers would compare
            // addresses.
            if (std::string_view(key) == "LegalCopyright")
                m_copyright->setText("Copyright: " + text);
            if (std::string_view(key) == "ProductVersion")
                m_version->setText("Version: " + text);
        }
    }
    m_aboutListBox->setVisible(true);
}

void TAboutBox::OKButtonClick()
{
    accept();
}

void TAboutBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Comes after the base class has placed the dialog, so this position wins. Subtracting the
    // box's own centre, (245, 156) for 491 by 313, from the screen's centre gives the top left
    // corner.
    if (const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen())
        move(shown->availableGeometry().center() - rect().center());
    FormShow();
    m_okButton->setFocus();
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // Only "OK" and the title bar's close button close the box.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        // QDialog would take Escape as reject() and close the box, so the key ends here.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel3 && event->type() == QEvent::MouseButtonDblClick) {
        Panel3DblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
