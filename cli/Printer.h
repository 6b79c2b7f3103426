#pragma once

// The one output layer of merocli: every command's report goes through here,
// as text lines or as one JSON object per device and command, results on
// standard output, messages on standard error. Reports of several devices may
// come from several threads at once; each is written whole, so lines never
// interleave.

#include "Report.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace mero::cli {

enum class OutputForm
{
    Text,
    Json,
};

class Printer
{
public:
    // prefixDevice starts every line with the device's path (several devices).
    Printer(OutputForm form, bool prefixDevice, std::FILE* out = stdout, std::FILE* err = stderr);

    void print(const Report& report);

    // The report's lines for standard output, and for standard error.
    static std::string Text(const Report& report, bool prefixDevice);
    static std::string Json(const Report& report);
    static std::string Messages(const Report& report, bool prefixDevice);

    // The system's error number of the first write to standard output that
    // failed (a full disk, a closed pipe), 0 while none has.
    int outputError() const;

private:
    OutputForm m_form;
    bool m_prefixDevice;
    std::FILE* m_out;
    std::FILE* m_err;
    mutable std::mutex m_mutex;
    int m_outError = 0;
};

// Writes text whole and flushes it: false when any of it could not be written.
bool WriteWhole(std::FILE* out, const std::string& text);

// The program's name as its messages begin.
inline constexpr const char* kProgramName = "merocli";

} // namespace mero::cli
