#pragma once

// The input box of "&Command": a title, a prompt above a one-line field, "OK"
// (Enter) and "Abbrechen" (Esc). It opens centred on the screen with an empty
// field.

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class TCommandBox : public QDialog
{
    Q_OBJECT

public:
    TCommandBox(const QString& title, const QString& prompt, int maxLength, QWidget* parent = nullptr);

    // Runs the box modally; the field's text after "OK", nothing after Cancel.
    std::optional<QString> ask();

    QLabel* promptLabel() const { return m_prompt; }
    QLineEdit* field() const { return m_field; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void centreOnScreen();

    QLabel* m_prompt = nullptr;
    QLineEdit* m_field = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
