#pragma once

// The log as the user sees it: every line the modem sent, one text line each,
// with the values of password keys masked. What the answer parser reads is the
// log itself (ResponseLog), which keeps every byte as it came.

#include <QPlainTextEdit>

#include <cstddef>
#include <string_view>

// A received line for the screen: passwords masked, each byte one character
// (bytes above 127 in code page 1252, as the console sends them), control bytes
// as their visible symbols.
QString DisplayLogLine(std::string_view line);

class LogView
{
public:
    LogView() = default;
    // The edit that shows the log; set once, before the first line arrives.
    void attach(QPlainTextEdit* edit);

    void appendLine(std::string_view line);
    void clear();
    // The oldest count lines have left the log.
    void removeOldest(std::size_t count);
    std::size_t lineCount() const { return m_lines; }

private:
    QPlainTextEdit* m_edit = nullptr;
    std::size_t m_lines = 0;
};
