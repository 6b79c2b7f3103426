#pragma once

// The window's side of the message submission and the store sequence: the
// message area as the submissions see it, and the progress box of a store
// sequence that waits long for the modem's final answer.

#include "MessageSubmission.h"
#include "StoreParameters.h"

#include <QDialog>
#include <QTimer>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class TForm1;

// A small modal box: the store sequence waits for the modem's final answer to
// one group. It closes itself when the wait is over; "Abbrechen" stops the
// sequence. Reader passes go on while it is open.
class TStoreProgressBox : public QDialog
{
    Q_OBJECT

public:
    TStoreProgressBox(int group, int groups, std::string_view word, std::function<bool()> poll,
                      QWidget* parent = nullptr);

    // Shows the box until poll returns true (true) or the user stops the
    // sequence (false). An error raised by poll closes the box and is raised
    // again here, outside the box's event loop.
    bool run();

    QLabel* message() const { return m_message; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    void tick();

    std::function<bool()> m_poll;
    QLabel* m_message = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer m_timer;
    std::exception_ptr m_failure;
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
