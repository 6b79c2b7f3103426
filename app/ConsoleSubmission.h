#pragma once

// The window's side of the message submission and the store sequence: the
// message area as the submissions see it, and the progress box of a store
// sequence that waits long for the modem's final answer.

#include "MessageSubmission.h"
#include "StoreParameters.h"

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class TForm1;

// The progress box of a long operation: a small modal box that says what the
// operation does ("line 3 of 12", "query 4 of 10", the store's groups, the
// command of a single exchange) and offers "Abbrechen". It is shown without an
// event loop of its own: the link's waits give it its turns, so it stays up
// across all the waits of one operation. "Abbrechen" (or Escape, or its close
// box) hides it and calls onCancel, which asks the link to stop. The store
// sequence, where it began, gave it its name.
class TStoreProgressBox : public QDialog
{
    Q_OBJECT

public:
    explicit TStoreProgressBox(QWidget* parent = nullptr);

    // title empty: the program's title; steps 0: no bar.
    void setActivity(const QString& title, const QString& text, int step, int steps);
    std::function<void()> onCancel;

    QLabel* message() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancel; }

public Q_SLOTS:
    void reject() override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kMessageWidth = 320;
    void fitMessage();

    QLabel* m_message = nullptr;
    QSize m_messageRoom;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
};

class ConsoleSubmissionHost : public mero::SubmissionHost, public mero::StoreHost
{
public:
    explicit ConsoleSubmissionHost(TForm1& form) : m_form(form) {}

    // --- SubmissionHost: Subject_Edit and Message_Memo ---
    std::string subject() const override;
    void setSubject(const std::string& text) override;
    bool subjectEnabled() const override;
    std::vector<std::string> messageLines() const override;

    // --- StoreHost ---
    bool waitWithProgress(int group, int groups, std::string_view word,
                          const std::function<bool()>& poll) override;

private:
    TForm1& m_form;
};
