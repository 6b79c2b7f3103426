#include "CommandBox.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int kFieldWidth = 300;
} // namespace

TCommandBox::TCommandBox(const QString& title, const QString& prompt, int maxLength, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CommandBox"));
    setWindowTitle(title);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    m_prompt = new QLabel(prompt, this);
    m_field = new QLineEdit(this);
    m_field->setMaxLength(maxLength);
    m_field->setMinimumWidth(kFieldWidth);
    m_prompt->setBuddy(m_field);
    auto* buttons = new QDialogButtonBox(this);
    // The toolkit's German texts, whether or not its translation is installed.
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    m_ok->setDefault(true);
    layout->addWidget(m_prompt);
    layout->addWidget(m_field);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<QString> TCommandBox::ask()
{
    m_field->clear();
    m_field->setFocus();
    // Centred on the screen, not over the window that opened it.
    adjustSize();
    if (const QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_field->text();
}

void TCommandBox::centreOnScreen()
{
    // Centred on the screen, not over the window that opened it. Before the
    // box is shown its frame is not known yet and the frame's centre is off by
    // the frame's width; showing centres it again.
    if (const QScreen* screen =
            parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), frameGeometry().size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TCommandBox::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    centreOnScreen();
}
