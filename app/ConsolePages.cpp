// Construction of the main window: start screen, working area, the nine
// parameter pages and the menu. Controls are made in the focus order of their
// page; every control carries its form name as its object name.

#include "Console.h"

#include "ConsoleLayout.h"
#include "ControlAccessible.h"
#include "IntegerSpinEdit.h"
#include "MessageMemo.h"
#include "MessageStore.h"
#include "PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

namespace {

// The client area is fixed, so the start screen and the splitter sizes are worked out from these
// numbers and not measured at run time. A change here moves the start picture, the start message
// and the width left for the message and log side.
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 450;
constexpr QSize kPictureFrame{529, 257};
constexpr QSize kStartMessageSize{kStartMessageWidth, 24};
constexpr int kPictureTop = 48;
constexpr int kSplitterWidth = 2;
constexpr int kMessageAreaHeight = 152;
constexpr int kBaseFontPt = 8;
constexpr int kPageFontPt = 10;

// Returns the pointer with its own type, so that making, naming and storing a control fit in one
// expression. W is any QObject type, and buildMenu() uses it for menus and actions as well as
// widgets. The name is read as Latin-1.
template <class W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The font comes in by value, so the caller's font stays as it is; the result takes effect only
// once it is handed to setFont().
QFont WithPointSize(QFont font, int points)
{
    font.setPointSize(points);
    return font;
}

// Links neighbours pairwise: {a, b, c} gives setTabOrder(a, b) and then setTabOrder(b, c). The
// pairs must run from front to back, because each call places its second widget right behind its
// first. The entries must be controls that exist already and belong to one window.
void ChainFocus(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Lays out one tab page: labels above their fields, the buttons at the bottom.
class PageBuilder
{
public:
    // The page starts without a parent and the builder never deletes it: whoever takes page() must
    // give it an owner, which buildPages() does by adding it as a tab. The font is set on the page
    // so that the controls made on it inherit 10 points. The spacing of 1 keeps a label close to
    // its field; field() adds the wider gap between one field and the next.
    explicit PageBuilder(const char* name)
        : m_page(Named(new QWidget, name)), m_layout(new QVBoxLayout(m_page))
    {
        m_page->setFont(WithPointSize(m_page->font(), kPageFontPt));
        m_layout->setContentsMargins(8, 6, 8, 8);
        m_layout->setSpacing(1);
    }

    QWidget* page() const { return m_page; }
    QVBoxLayout* layout() const { return m_layout; }

    // The buddy makes the letter after "&" in the caption move the focus to the field. With a null
    // buddy the label is plain text, so such a caption should carry no "&". A null layout means
    // the page's own column.
    QLabel* label(const char* caption, QWidget* buddy, QBoxLayout* into = nullptr)
    {
        auto* l = new QLabel(QString::fromLatin1(caption), m_page);
        if (buddy)
            l->setBuddy(buddy);
        (into ? into : m_layout)->addWidget(l);
        return l;
    }

    // A labelled field, the label above it.
    template <class W> W* field(const char* caption, W* widget, QBoxLayout* into = nullptr)
    {
        QBoxLayout* target = into ? into : m_layout;
        label(caption, widget, target);
        NameForReaders(widget, QString::fromLatin1(caption));
        target->addWidget(widget);
        if (!into)
            m_layout->addSpacing(5);
        return widget;
    }

    // Masking changes only what is shown on the screen; text() still returns the characters as
    // typed.
    QLineEdit* edit(const char* caption, const char* name, bool masked = false)
    {
        auto* e = Named(new QLineEdit(m_page), name);
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        return field(caption, e);
    }

    // The box is made empty, and filling it is left to the caller. With a layout passed as "into",
    // label and box go there, yet both remain children of the page, so that layout may be attached
    // to the page later.
    QComboBox* list(const char* caption, const char* name, QBoxLayout* into = nullptr)
    {
        auto* c = Named(new QComboBox(m_page), name);
        return field(caption, c, into);
    }

    // Makes the button but puts it in no layout, so that creation can follow the focus order while
    // bottomRow() or the caller decides where it appears. A button that is to stand in a box needs
    // that box as its parent; otherwise it belongs to the page.
    QPushButton* button(const char* caption, const char* name, QStyle::StandardPixmap icon,
                        QWidget* parent = nullptr)
    {
        auto* b = Named(new QPushButton(QString::fromLatin1(caption), parent ? parent : m_page), name);
        b->setIcon(m_page->style()->standardIcon(icon));
        // Without auto-default, Enter does not press a button that merely has the focus; Space
        // still does.
        b->setAutoDefault(false);
        return b;
    }

    // Like button(), this leaves the placing to the caller: a check box added to no layout would
    // stay in the top left corner of its parent.
    QCheckBox* check(const char* caption, const char* name, QWidget* parent = nullptr)
    {
        return Named(new QCheckBox(QString::fromLatin1(caption), parent ? parent : m_page), name);
    }

    // The bottom row: an optional button at the left, the Send button at the right.
    void bottomRow(QPushButton* right, QPushButton* left = nullptr)
    {
        // The stretch takes up all the height left over and so pushes the row to the lower edge.
        // Call this last on a page, since anything added afterwards would land below the buttons.
        // Note the order of the arguments: the right button comes first, the optional left one
        // second.
        m_layout->addStretch(1);
        auto* row = new QHBoxLayout;
        if (left)
            row->addWidget(left);
        row->addStretch(1);
        row->addWidget(right);
        m_layout->addLayout(row);
    }

private:
    // Must stay declared before m_layout: members are initialised in the order of their
    // declaration, and the layout is constructed on this page.
    QWidget* m_page;
    QVBoxLayout* m_layout;
};

} // namespace

void TForm1::buildWindow()
{
    InstallControlAccessibility();
    setFont(WithPointSize(font(), kBaseFontPt));
    setWindowIcon(QIcon(QStringLiteral(":/images/icon.png")));

    Panel1 = Named(new QWidget(this), "Panel1");
    Panel1->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(Panel1);

    buildStartScreen();
    buildWorkingArea();
    buildMenu();
    // A fixed border: the window keeps the size of its client area and menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Both labels are placed by fixed coordinates straight on Panel1, in the same area that the
// working area fills. Splitter1 is created after them and therefore lies above them whenever it is
// visible.
void TForm1::buildStartScreen()
{
    Image1 = Named(new QLabel(Panel1), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/start.png")));
    // Stretches the image to the size of the label, 529 by 257, whatever size the file has and
    // without keeping its proportions.
    Image1->setScaledContents(true);
    // Centred across the client area: (800 - 529) / 2 gives 135 in whole numbers, so the picture
    // covers x 135 to 663, from 48 down.
    Image1->setGeometry(
        QRect(QPoint((kClientWidth - kPictureFrame.width()) / 2, kPictureTop), kPictureFrame));

    Lb_StartMsg = Named(new QLabel(Panel1), "Lb_StartMsg");
    Lb_StartMsg->setFont(WithPointSize(font(), kPageFontPt));
    Lb_StartMsg->setAlignment(Qt::AlignCenter);
    // The message stands 16 pixels below the picture: 48 + 257 + 16 = 321. With its height of 24
    // it ends at 345, well inside the 450 of the client area.
    Lb_StartMsg->setGeometry(QRect(
        QPoint((kClientWidth - kStartMessageSize.width()) / 2, kPictureTop + kPictureFrame.height() + 16),
        kStartMessageSize));
}

void TForm1::buildWorkingArea()
{
    // The layout manages only what is added to it, which is Splitter1 alone. Image1 and
    // Lb_StartMsg are children of the same panel but keep the coordinates buildStartScreen() gave
    // them.
    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = Named(new QSplitter(Qt::Horizontal, Panel1), "Splitter1");
    Splitter1->setHandleWidth(kSplitterWidth);
    // Keeps the user from dragging the handle so far that one side disappears.
    Splitter1->setChildrenCollapsible(false);
    panelLayout->addWidget(Splitter1);

    PageControl1 = Named(new TPageControl(Splitter1), "PageControl1");
    buildPages();

    Panel2 = Named(new QWidget(Splitter1), "Panel2");
    auto* right = new QVBoxLayout(Panel2);
    right->setContentsMargins(4, 2, 4, 4);
    right->setSpacing(2);
    Panel4 = Named(new QWidget(Panel2), "Panel4");
    // The message area has a fixed height and the log gets the rest through its stretch of 1: 450
    // less the margins of 2 and 4, the 152 of Panel4 and the spacing of 2 leaves 290 pixels.
    Panel4->setFixedHeight(kMessageAreaHeight);
    buildMessageArea(Panel4);
    right->addWidget(Panel4);
    Panel3 = Named(new QWidget(Panel2), "Panel3");
    buildLogArea(Panel3);
    right->addWidget(Panel3, 1);

    // addWidget() moves a widget that is already in the splitter to the end, so the two calls
    // together leave the pages at index 0 and Panel2 at index 1. The stretch factors and the sizes
    // below rely on those positions.
    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(Panel2);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The two sizes and the handle add up to the 800 pixels of the client area, so the splitter
    // has nothing to redistribute when it is first laid out.
    Splitter1->setSizes({kPageControlWidth, kClientWidth - kPageControlWidth - kSplitterWidth});

    // The list copies the pointers at this moment, so it must come after buildPages(),
    // buildMessageArea() and buildLogArea(). It sets the Tab order apart from the layout: on the
    // SMS page Send_SMS_BitBtn comes before SMS_cb_Type although it stands below it. Controls on
    // hidden pages are skipped, so Tab goes from the shown page on to the subject, the message and
    // the log. A new control needs its entry here, or its place depends on when it was created.
    ChainFocus({PageControl1->tabBar(),
                // ALL
                ALL_DialPrefix_Edit, ALL_MName_Edit, ALL_MNumber_Edit, Send_ALL_BitBtn, ShowAll_BitBtn,
                // SMS
                SMSC_Edit, SMS_To_Edit, Send_SMS_BitBtn, SMS_cb_Type,
                // Express
                EXP_Dial_Edit, EXP_To_Edit, EXP_From_Edit, Send_Exp_BitBtn,
                // Fax
                Fax_Dial_Edit, Send_Fax_BitBtn,
                // EMail
                EM_Dial_Edit, EM_To_Edit, EM_From_Edit, EM_User_Edit, EM_Pwd_Edit, EM_Mail_Server_Edit,
                Send_EMail_BitBtn, ChBxEMail_PbS,
                // POP3
                POP3_Dial_Edit, POP3_User_Edit, POP3_Pwd_Edit, POP3_Username_Edit, POP3_UserPass_Edit,
                POP3_Mail_Server_Edit, Send_POP3Mail_BitBtn, Pop3NoDeleteMsg_ChBox,
                // Get
                List_BitBtn, MailType_ComboBox, MsgID_RxSpinEdit, ReadMsg_BitBtn, DelMsg_BitBtn,
                // Misc
                GetTime_BitBtn, SetTime_BitBtn, SpeakerVolume_ComboBox, SpeakerVolum_BitBtn, MSN_Edit,
                MSN_BitBtn, Redial_CbBox, Redial_BitBtn, AutoAnswer_CheckBox, RedialDelay_BitBtn,
                RedialDelay_CbBx, WaitForDialTone_ChBox, DialPulse_ChBox, Verbose_CBox, Offline_CBox,
                // TransMode
                CoBxTM_Com, CoBxTM_Baud, CoBxTM_DataBits, CoBxTM_Parity, CoBxTM_StopBits, CoBxTM_Handshake,
                EdTM_Keep, EdTM_Password, ChBxTM_Enabled, Send_TransMode_BitBtn,
                // message and log
                Subject_Edit, Message_Memo, Response_Memo});
}

void TForm1::buildMessageArea(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    // These captions lie outside the tab pages and would inherit the window's 8 points, so they
    // get the 10 points of the page captions explicitly. The edit fields beside them keep the
    // inherited size.
    const QFont captionFont = WithPointSize(font(), kPageFontPt);

    Subject_Edit = Named(new QLineEdit(parent), "Subject_Edit");
    // This area is visible beside every page, so its letters b and g must not be used by any page.
    // Within one page each letter is used once; the same letter may recur on different pages, as S
    // does for Send, because a hidden control's shortcut does not respond.
    Label15 = Named(new QLabel(QStringLiteral("Su&bject:"), parent), "Label15");
    Label15->setFont(captionFont);
    Label15->setBuddy(Subject_Edit);
    layout->addWidget(Label15);
    layout->addWidget(Subject_Edit);
    layout->addSpacing(3);

    Message_Memo = Named(new TMessageMemo(parent), "Message_Memo");
    Message_Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Message_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Message_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the log, as the focus chain intends, and does not insert a tab character. A
    // tab can still get into the text by pasting.
    Message_Memo->setTabChangesFocus(true);
    Label16 = Named(new QLabel(QStringLiteral("Messa&ge:"), parent), "Label16");
    Label16->setFont(captionFont);
    Label16->setBuddy(Message_Memo);
    layout->addWidget(Label16);
    layout->addWidget(Message_Memo, 1);
}

void TForm1::buildLogArea(QWidget* parent)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);

    auto* header = new QHBoxLayout;
    Label1 = Named(new QLabel(QStringLiteral("Log:"), parent), "Label1");
    Label1->setFont(WithPointSize(font(), kPageFontPt));
    SpeedButton1 = Named(new QToolButton(parent), "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("Clear"));
    SpeedButton1->setAccessibleName(QStringLiteral("Clear"));
    SpeedButton1->setAccessibleDescription(QStringLiteral("Removes every line from the log"));
    SpeedButton1->setAutoRaise(true);
    // A click on Clear leaves the focus where it was, which is also why the button is absent from
    // the focus chain.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    header->addWidget(Label1);
    header->addStretch(1);
    header->addWidget(SpeedButton1);
    layout->addLayout(header);

    // Read-only, no word wrap: one row per line.
    Response_Memo = Named(new LogView(parent), "Response_Memo");
    Response_Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Response_Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Response_Memo->setFont(WithPointSize(font(), kBaseFontPt));
    layout->addWidget(Response_Memo, 1);
}

// Each call builds a page, stores its pointer and hands the page over to PageControl1, which
// becomes its owner. The order of the calls fixes the tab indexes, from 0 for ALL to 8 for
// TransMode, so a page inserted in between shifts all later ones.
void TForm1::buildPages()
{
    PageControl1->addTab(TabSheet_ALL = buildAllPage(), QStringLiteral("ALL"));
    PageControl1->addTab(TabSheet_SMS = buildSmsPage(), QStringLiteral("SMS"));
    PageControl1->addTab(TabSheet_Express = buildExpressPage(), QStringLiteral("Express"));
    PageControl1->addTab(TabSheet_Fax = buildFaxPage(), QStringLiteral("Fax"));
    PageControl1->addTab(TabSheet_EMail = buildEMailPage(), QStringLiteral("EMail"));
    PageControl1->addTab(TabSheet_POP3 = buildPop3Page(), QStringLiteral("POP3"));
    PageControl1->addTab(Msg_TabSheet = buildGetPage(), QStringLiteral("Get"));
    PageControl1->addTab(Misc_TabSheet = buildMiscPage(), QStringLiteral("Misc"));
    PageControl1->addTab(TransMode_TabSheet = buildTransModePage(), QStringLiteral("TransMode"));
}

QWidget* TForm1::buildAllPage()
{
    PageBuilder p("TabSheet_ALL");
    ALL_DialPrefix_Edit = p.edit("&DialPrefix:", "ALL_DialPrefix_Edit");
    ALL_MName_Edit = p.edit("&ModemName:", "ALL_MName_Edit");
    ALL_MNumber_Edit = p.edit("Modem&Number:", "ALL_MNumber_Edit");
    Send_ALL_BitBtn = p.button("&Send", "Send_ALL_BitBtn", QStyle::SP_ArrowRight);
    ShowAll_BitBtn = p.button("Show &all parameters", "ShowAll_BitBtn", QStyle::SP_FileDialogDetailedView);
    p.bottomRow(Send_ALL_BitBtn, ShowAll_BitBtn);
    return p.page();
}

QWidget* TForm1::buildSmsPage()
{
    PageBuilder p("TabSheet_SMS");
    SMSC_Edit = p.edit("ServiceCentre&Number:", "SMSC_Edit");
    SMS_To_Edit = p.edit("&To:", "SMS_To_Edit");
    Send_SMS_BitBtn = p.button("&Send", "Send_SMS_BitBtn", QStyle::SP_ArrowRight);
    SMS_cb_Type = Named(new QComboBox(p.page()), "SMS_cb_Type");
    NameForReaders(SMS_cb_Type, QStringLiteral("Type"));
    p.label("Type", nullptr);
    p.layout()->addWidget(SMS_cb_Type);
    p.bottomRow(Send_SMS_BitBtn);
    return p.page();
}

QWidget* TForm1::buildExpressPage()
{
    PageBuilder p("TabSheet_Express");
    EXP_Dial_Edit = p.edit("&Dial:", "EXP_Dial_Edit");
    EXP_To_Edit = p.edit("&To:", "EXP_To_Edit");
    EXP_From_Edit = p.edit("F&rom:", "EXP_From_Edit");
    Send_Exp_BitBtn = p.button("&Send", "Send_Exp_BitBtn", QStyle::SP_ArrowRight);
    p.bottomRow(Send_Exp_BitBtn);
    return p.page();
}

QWidget* TForm1::buildFaxPage()
{
    PageBuilder p("TabSheet_Fax");
    Fax_Dial_Edit = p.edit("&Dial:", "Fax_Dial_Edit");
    Send_Fax_BitBtn = p.button("&Send", "Send_Fax_BitBtn", QStyle::SP_ArrowRight);
    p.bottomRow(Send_Fax_BitBtn);
    return p.page();
}

QWidget* TForm1::buildEMailPage()
{
    PageBuilder p("TabSheet_EMail");
    EM_Dial_Edit = p.edit("&Dial:", "EM_Dial_Edit");
    EM_To_Edit = p.edit("&To:", "EM_To_Edit");
    EM_From_Edit = p.edit("F&rom:", "EM_From_Edit");
    EM_User_Edit = p.edit("PPP&User:", "EM_User_Edit");
    EM_Pwd_Edit = p.edit("PPP&Password:", "EM_Pwd_Edit", true);
    EM_Mail_Server_Edit = p.edit("SMTP&Mailserver:", "EM_Mail_Server_Edit");
    Send_EMail_BitBtn = p.button("&Send", "Send_EMail_BitBtn", QStyle::SP_ArrowRight);
    // Created after the Send button, as the focus order wants, but placed above it: the position
    // on the page depends only on when a control is added to the layout.
    ChBxEMail_PbS = p.check("POP3 before SMTP", "ChBxEMail_PbS");
    p.layout()->addSpacing(4);
    p.layout()->addWidget(ChBxEMail_PbS);
    Label29 = Named(new QLabel(QStringLiteral("(set parameters in POP3)"), p.page()), "Label29");
    p.layout()->addWidget(Label29);
    p.bottomRow(Send_EMail_BitBtn);
    return p.page();
}

// The page holds two separate logins, one for the PPP connection and one for the mailbox, and both
// password fields are masked. Keep the similar names apart: POP3_User_Edit and POP3_Pwd_Edit are
// the PPP pair, POP3_Username_Edit and POP3_UserPass_Edit the mailbox pair.
QWidget* TForm1::buildPop3Page()
{
    PageBuilder p("TabSheet_POP3");
    POP3_Dial_Edit = p.edit("&Dial:", "POP3_Dial_Edit");
    POP3_User_Edit = p.edit("PPP&User:", "POP3_User_Edit");
    POP3_Pwd_Edit = p.edit("PPP&Password:", "POP3_Pwd_Edit", true);
    POP3_Username_Edit = p.edit("User&name", "POP3_Username_Edit");
    POP3_UserPass_Edit = p.edit("Pass&word:", "POP3_UserPass_Edit", true);
    POP3_Mail_Server_Edit = p.edit("POP3&Mailserver:", "POP3_Mail_Server_Edit");
    Send_POP3Mail_BitBtn = p.button("&Send", "Send_POP3Mail_BitBtn", QStyle::SP_ArrowRight);
    Pop3NoDeleteMsg_ChBox = p.check("d&on't delete message from server", "Pop3NoDeleteMsg_ChBox");
    p.layout()->addSpacing(4);
    p.layout()->addWidget(Pop3NoDeleteMsg_ChBox);
    p.bottomRow(Send_POP3Mail_BitBtn);
    return p.page();
}

QWidget* TForm1::buildGetPage()
{
    PageBuilder p("Msg_TabSheet");
    p.layout()->setSpacing(8);
    auto* listRow = new QHBoxLayout;
    List_BitBtn = p.button("Get Message &List", "List_BitBtn", QStyle::SP_FileDialogListView);
    MailType_ComboBox = Named(new QComboBox(p.page()), "MailType_ComboBox");
    for (const std::string_view type : mero::kMailTypes)
        MailType_ComboBox->addItem(ToQt(type));
    MailType_ComboBox->setCurrentIndex(-1);
    // No caption of its own: the type of message the list button asks for.
    NameForReaders(MailType_ComboBox, QStringLiteral("Message type"));
    listRow->addWidget(List_BitBtn);
    listRow->addWidget(MailType_ComboBox, 1);
    p.layout()->addLayout(listRow);

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Message"), p.page()), "GroupBox1");
    auto* group = new QGridLayout(GroupBox1);
    MsgID_RxSpinEdit = Named(new TIntegerSpinEdit(GroupBox1), "MsgID_RxSpinEdit");
    auto* idLabel = new QLabel(QStringLiteral("&MessageID:"), GroupBox1);
    idLabel->setBuddy(MsgID_RxSpinEdit);
    ReadMsg_BitBtn =
        p.button("&Read Message", "ReadMsg_BitBtn", QStyle::SP_FileDialogContentsView, GroupBox1);
    DelMsg_BitBtn = p.button("&Delete Message", "DelMsg_BitBtn", QStyle::SP_TrashIcon, GroupBox1);
    group->addWidget(idLabel, 0, 0);
    group->addWidget(MsgID_RxSpinEdit, 0, 1);
    group->addWidget(ReadMsg_BitBtn, 1, 0);
    group->addWidget(DelMsg_BitBtn, 1, 1);
    p.layout()->addWidget(GroupBox1);
    p.layout()->addStretch(1);
    return p.page();
}

QWidget* TForm1::buildMiscPage()
{
    PageBuilder p("Misc_TabSheet");
    p.layout()->setSpacing(6);
    auto* clockRow = new QHBoxLayout;
    GetTime_BitBtn = p.button("Get &Time", "GetTime_BitBtn", QStyle::SP_BrowserReload);
    SetTime_BitBtn = p.button("&Set Time", "SetTime_BitBtn", QStyle::SP_DialogApplyButton);
    clockRow->addWidget(GetTime_BitBtn);
    clockRow->addWidget(SetTime_BitBtn);
    clockRow->addStretch(1);
    p.layout()->addLayout(clockRow);

    // Four rows of a setter button and its field, "auto answer" under the fields.
    Panel5 = Named(new QFrame(p.page()), "Panel5");
    Panel5->setFrameShape(QFrame::StyledPanel);
    Panel5->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(Panel5);
    grid->setContentsMargins(6, 6, 6, 6);
    grid->setVerticalSpacing(4);
    auto setter = [&](const char* caption, const char* name) {
        return p.button(caption, name, QStyle::SP_ArrowRight, Panel5);
    };
    SpeakerVolume_ComboBox = Named(new QComboBox(Panel5), "SpeakerVolume_ComboBox");
    SpeakerVolum_BitBtn = setter("s&peaker vol.", "SpeakerVolum_BitBtn");
    MSN_Edit = Named(new QLineEdit(Panel5), "MSN_Edit");
    MSN_BitBtn = setter("&MSN", "MSN_BitBtn");
    Redial_CbBox = Named(new QComboBox(Panel5), "Redial_CbBox");
    Redial_BitBtn = setter("&Redial Attempts", "Redial_BitBtn");
    AutoAnswer_CheckBox = p.check("&auto answer", "AutoAnswer_CheckBox", Panel5);
    RedialDelay_BitBtn = setter("Redial&Delay", "RedialDelay_BitBtn");
    RedialDelay_CbBx = Named(new QComboBox(Panel5), "RedialDelay_CbBx");
    grid->addWidget(SpeakerVolum_BitBtn, 0, 0);
    grid->addWidget(SpeakerVolume_ComboBox, 0, 1);
    grid->addWidget(MSN_BitBtn, 1, 0);
    grid->addWidget(MSN_Edit, 1, 1);
    grid->addWidget(Redial_BitBtn, 2, 0);
    grid->addWidget(Redial_CbBox, 2, 1);
    grid->addWidget(RedialDelay_BitBtn, 3, 0);
    grid->addWidget(RedialDelay_CbBx, 3, 1);
    grid->addWidget(AutoAnswer_CheckBox, 4, 1);
    // Each field is named by the caption of its setter button.
    for (const auto& [field, button] :
         {std::pair<QWidget*, QPushButton*>{SpeakerVolume_ComboBox, SpeakerVolum_BitBtn},
          {MSN_Edit, MSN_BitBtn},
          {Redial_CbBox, Redial_BitBtn},
          {RedialDelay_CbBx, RedialDelay_BitBtn}})
        NameForReaders(field, button->text());
    grid->setColumnStretch(1, 1);
    p.layout()->addWidget(Panel5);

    DialRules_GrBox = Named(new QGroupBox(QStringLiteral("DialRules"), p.page()), "DialRules_GrBox");
    auto* rules = new QHBoxLayout(DialRules_GrBox);
    WaitForDialTone_ChBox = p.check("&wait for dial tone", "WaitForDialTone_ChBox", DialRules_GrBox);
    DialPulse_ChBox = p.check("d&ial pulse", "DialPulse_ChBox", DialRules_GrBox);
    rules->addWidget(DialPulse_ChBox);
    rules->addWidget(WaitForDialTone_ChBox);
    rules->addStretch(1);
    p.layout()->addWidget(DialRules_GrBox);

    Verbose_CBox = p.check("&verbose reports", "Verbose_CBox");
    Offline_CBox = p.check("off&line", "Offline_CBox");
    p.layout()->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Offline_CBox);
    bottom->addStretch(1);
    bottom->addWidget(Verbose_CBox);
    p.layout()->addLayout(bottom);
    return p.page();
}

QWidget* TForm1::buildTransModePage()
{
    PageBuilder p("TransMode_TabSheet");
    CoBxTM_Com = p.list("C&om:", "CoBxTM_Com");
    // p.list() has already added a gap of 5 after the box, so this widens it to 10.
    p.layout()->addSpacing(5);
    CoBxTM_Baud = p.list("B&audrate:", "CoBxTM_Baud");
    p.layout()->addSpacing(5);
    // Data bits, parity and stop bits side by side, each with its label above.
    auto* format = new QHBoxLayout;
    // Makes one column with a label above its list and appends it to the row, so the order of the
    // three calls is the order from left to right. The equal stretch of 1 shares spare width
    // evenly. The list is returned for the caller to store in its member.
    auto column = [&](const char* caption, const char* name) {
        auto* col = new QVBoxLayout;
        col->setSpacing(1);
        QComboBox* c = p.list(caption, name, col);
        format->addLayout(col, 1);
        return c;
    };
    CoBxTM_DataBits = column("&DataBits", "CoBxTM_DataBits");
    CoBxTM_Parity = column("Parit&y", "CoBxTM_Parity");
    CoBxTM_StopBits = column("StopB&its", "CoBxTM_StopBits");
    p.layout()->addLayout(format);
    p.layout()->addSpacing(5);
    CoBxTM_Handshake = p.list("&Handshake:", "CoBxTM_Handshake");
    p.layout()->addSpacing(5);
    EdTM_Keep = p.edit("&Keep:", "EdTM_Keep");
    EdTM_Password = p.edit("&Password:", "EdTM_Password", true);
    ChBxTM_Enabled = p.check("E&nabled:", "ChBxTM_Enabled");
    p.layout()->addWidget(ChBxTM_Enabled);
    Send_TransMode_BitBtn = p.button("&Send", "Send_TransMode_BitBtn", QStyle::SP_ArrowRight);
    p.bottomRow(Send_TransMode_BitBtn);
    return p.page();
}

// menuBar() creates the bar on first use. The bar owns its menus and each menu its actions, so the
// members are plain pointers that nobody has to delete. StoreAll is the one that
// connectSubmissionHandlers() later ties to StoreAllClick().
void TForm1::buildMenu()
{
    File1 = Named(menuBar()->addMenu(QStringLiteral("&File")), "File1");
    SaveParameterAs1 = Named(File1->addAction(QStringLiteral("Save As...")), "SaveParameterAs1");
    LoadParametersFrom1 = Named(File1->addAction(QStringLiteral("Load From...")), "LoadParametersFrom1");
    Exit1 = Named(File1->addAction(QStringLiteral("Exit")), "Exit1");

    Options1 = Named(menuBar()->addMenu(QStringLiteral("&Options")), "Options1");
    Setup1 = Named(Options1->addAction(QStringLiteral("RS232 Setup ...")), "Setup1");
    Reset1 = Named(Options1->addAction(QStringLiteral("Load Parameters from Modem")), "Reset1");
    StoreAll = Named(Options1->addAction(QStringLiteral("Store Parameters to Modem")), "StoreAll");

    // Two items of the bar itself, without a submenu.
    Command1 = Named(menuBar()->addAction(QStringLiteral("&Command")), "Command1");
    Help1 = Named(menuBar()->addAction(QStringLiteral("About")), "Help1");
}
