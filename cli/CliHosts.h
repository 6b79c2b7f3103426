#pragma once

// What the link and the operations need of a window, for a program that has
// none: errors are kept for the report instead of shown in boxes, there are no
// controls to enable and no pages to select, the message area holds what the
// command line gave, and nothing ever waits for a person.

#include "MessageSubmission.h"
#include "ModemClock.h"
#include "ModemLink.h"
#include "ModemProbe.h"
#include "RawCommand.h"
#include "StoreParameters.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mero::cli {

class CliLinkHost final : public LinkHost
{
public:
    struct Shown
    {
        std::string text;
        std::string detail;
    };

    void showError(const std::string& text, const std::string& detail) override;
    void openFailed(SerialErrorKind kind, const std::string& reason) override
    {
        m_openKind = kind;
        m_openReason = reason;
    }
    SerialErrorKind openKind() const { return m_openKind; }
    const std::string& openReason() const { return m_openReason; }
    void setCommandControlsEnabled(bool commandControls, bool menus) override;
    // The link selects the "Misc" page only when it reports that the modem
    // did not answer.
    void selectMiscPage() override;

    const std::vector<Shown>& errors() const { return m_errors; }
    bool noResponseReported() const { return m_noResponse; }

private:
    std::vector<Shown> m_errors;
    bool m_noResponse = false;
    SerialErrorKind m_openKind = SerialErrorKind::Other;
    std::string m_openReason;
};

// The probe's window: no start screen, pages or settings dialog.
class CliProbeHost final : public ProbeHost
{
public:
    void setStartMessage(const std::string& text) override;
    void showWorkingArea() override {}
    void selectAllPage() override {}
    void runSettingsDialog() override {}
    void armProbeTimer(int ms) override;
    void modelChanged() override {}
    void setOfflineBox(bool ticked) override;
};

// The message area: the subject and the body from the command line; the SMS
// page has no subject, so a submission from there takes the SMS style.
class CliMessageArea final : public SubmissionHost
{
public:
    CliMessageArea(std::string subject, bool subjectEnabled, std::vector<std::string> lines);

    std::string subject() const override { return m_subject; }
    void setSubject(const std::string& text) override { m_subject = text; }
    bool subjectEnabled() const override { return m_subjectEnabled; }
    std::vector<std::string> messageLines() const override { return m_lines; }

private:
    std::string m_subject;
    bool m_subjectEnabled;
    std::vector<std::string> m_lines;
};

// The store sequence's host: each group's final answer noted in order. The
// waits run on the link's own wait, so no progress box is ever asked for;
// should one be, it waits as a patient user would.
class CliStoreHost final : public StoreHost
{
public:
    struct Answer
    {
        std::string word;
        ResponseCode code;
    };

    bool waitWithProgress(int group, int groups, std::string_view word,
                          const std::function<bool()>& poll) override;
    void groupAnswered(int group, std::string_view word, ResponseCode answer) override;

    const std::vector<Answer>& answers() const { return m_answers; }

private:
    std::vector<Answer> m_answers;
};

// The command box, typed into by the command line.
class FixedCommand final : public CommandInput
{
public:
    explicit FixedCommand(std::string line) : m_line(std::move(line)) {}
    std::optional<std::string> askCommand() override { return m_line; }

private:
    std::string m_line;
};

// The Set Time dialog, filled in by the command line: edit() gets the
// modem's fields and returns those to send, or refuses.
class CliClock final : public ClockDialog
{
public:
    using Form = std::function<bool(TimeFields&)>;
    explicit CliClock(Form form) : m_form(std::move(form)) {}
    bool edit(TimeFields& fields) override { return m_form(fields); }

private:
    Form m_form;
};

} // namespace mero::cli
