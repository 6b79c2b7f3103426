/*
 * Turns a finished report into text lines or one JSON object, plus messages for standard error,
 * and writes them out. The report's sections each have a shape, which selects how they are
 * rendered, and a form, which can keep them out of the text or out of the JSON. Failures are
 * recorded through fail, which can raise the report's status but not lower it. Rendering only
 * builds strings; print then writes them under a lock, so threads can share one printer. The first
 * failed write of results is kept for the caller to ask for later.
 */
#include "Printer.h"

#include "CodePage1252.h"

#include <cerrno>
#include <cstdio>
#include <iterator>

namespace mero::cli {

namespace {

// Control characters shown as the log view shows them, as their pictures,
// so that nothing the modem sends can steer the terminal.
std::string Visible(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, so UTF-8 sequences survive. A line feed is replaced
        // like any other control character, so callers split texts into lines first and add the
        // line end afterwards.
        if (byte < 0x20 || byte == 0x7F) {
            out += Utf8(ShownCharacter(byte));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FlagText(bool on)
{
    return on ? "on" : "off";
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    // The range allowed for the second byte; some lead bytes narrow it below, while later bytes
    // may be anything from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start an overlong form
    // of an ASCII character, so all of these end in the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // encode a surrogate, which UTF-8 excludes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: 0xF0 needs at least 0x90, and 0xF4 at most 0x8F, because code
        // points end at U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // A sequence cut off by the end of the text is not well-formed, and this check keeps the loop
    // below within the text.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

// A JSON string; bytes that are no UTF-8 (a path in another encoding) become
// U+FFFD, so the object stays well-formed.
void JsonString(std::string& out, const std::string& text)
{
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            const std::size_t length = Utf8Length(text, i);
            if (length == 0) {
                // Only this one byte is replaced and reading goes on with the next, so the bytes
                // FF 41 become U+FFFD and "A".
                out += "\ufffd";
            } else {
                out.append(text, i, length);
                // The loop's own increment adds the last step.
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

// Flags and numbers are written bare and null as the word, so a reader of the JSON gets them
// typed; texts go through JsonString for quoting.
void JsonValue(std::string& out, const FieldValue& value)
{
    if (const bool* flag = std::get_if<bool>(&value))
        out += *flag ? "true" : "false";
    else if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
        out += std::to_string(*number);
    else if (std::holds_alternative<std::nullptr_t>(value))
        out += "null";
    else
        JsonString(out, std::get<std::string>(value));
}

void JsonSection(std::string& out, const Section& section)
{
    JsonString(out, section.key);
    out.push_back(':');
    switch (section.shape) {
    case Section::Value:
        JsonValue(out, section.value);
        break;
    case Section::Lines:
        out.push_back('[');
        for (std::size_t i = 0; i < section.lines.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            JsonString(out, section.lines[i]);
        }
        out.push_back(']');
        break;
    case Section::Fields:
        out.push_back('{');
        for (std::size_t i = 0; i < section.fields.size(); ++i) {
            if (i > 0)
                out.push_back(',');
            JsonString(out, section.fields[i].name);
            out.push_back(':');
            JsonValue(out, section.fields[i].value);
        }
        out.push_back('}');
        break;
    case Section::Rows:
        out.push_back('[');
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            if (r > 0)
                out.push_back(',');
            out.push_back('{');
            // A row is cut to the shorter of the columns and its values, since a value without a
            // column would have no key.
            for (std::size_t c = 0; c < section.columns.size() && c < section.rows[r].size(); ++c) {
                if (c > 0)
                    out.push_back(',');
                JsonString(out, section.columns[c]);
                out.push_back(':');
                JsonValue(out, section.rows[r][c]);
            }
            out.push_back('}');
        }
        out.push_back(']');
        break;
    }
}

void JsonError(std::string& out, const ReportError& error)
{
    out += "{\"message\":";
    JsonString(out, error.message);
    // The three details appear in this fixed order, and empty ones are left out entirely, so a
    // missing key means there is nothing to say.
    for (const auto& [key, text] :
         {std::pair{"field", &error.field}, std::pair{"explanation", &error.explanation},
          std::pair{"reason", &error.reason}}) {
        if (text->empty())
            continue;
        out += ",\"" + std::string(key) + "\":";
        JsonString(out, *text);
    }
    out.push_back('}');
}

// A row as one line: "first: second" ("first" alone when second is empty),
// or with more columns "first: column "value", column "value"".
std::string RowText(const Section& section, const std::vector<FieldValue>& row)
{
    if (row.empty())
        return {};
    const std::string first = AsText(row[0]);
    // With two columns the column names do not appear: {"Speaker", "on"} gives "Speaker: on".
    if (row.size() == 2) {
        const std::string second = AsText(row[1]);
        return second.empty() ? first : first + ": " + second;
    }
    std::string line = first + ":";
    // The first value leads the line without its column name. With the columns id, kind and state,
    // the row 3, sms, queued becomes: 3: kind "sms", state "queued".
    for (std::size_t c = 1; c < row.size(); ++c) {
        line += c == 1 ? " " : ", ";
        if (c < section.columns.size())
            line += section.columns[c] + " ";
        line += Quoted(AsText(row[c]));
    }
    return line;
}

} // namespace

std::string AsText(const FieldValue& value)
{
    if (const bool* flag = std::get_if<bool>(&value))
        return FlagText(*flag);
    if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    if (const std::string* text = std::get_if<std::string>(&value))
        return *text;
    // Null has no text of its own and shows as an empty one.
    return {};
}

Section Section::Text(std::string key, std::string value)
{
    Section section;
    section.key = std::move(key);
    section.shape = Value;
    section.value = std::move(value);
    return section;
}

Section Section::Flag(std::string key, bool value, Form form)
{
    Section section;
    section.key = std::move(key);
    section.shape = Value;
    section.form = form;
    section.value = value;
    return section;
}

Section Section::TextLines(std::string key, std::vector<std::string> lines)
{
    Section section;
    section.key = std::move(key);
    section.shape = Lines;
    section.lines = std::move(lines);
    return section;
}

Section Section::FieldList(std::string key, std::vector<Field> fields)
{
    Section section;
    section.key = std::move(key);
    section.shape = Fields;
    section.fields = std::move(fields);
    return section;
}

Section Section::Table(std::string key, std::vector<std::string> columns,
                       std::vector<std::vector<std::string>> rows)
{
    Section section;
    section.key = std::move(key);
    section.shape = Rows;
    section.columns = std::move(columns);
    // The strings are moved into the value type one by one, which leaves the rows passed in
    // without their contents.
    for (std::vector<std::string>& row : rows)
        section.rows.emplace_back(std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    return section;
}

Section Section::ValueTable(std::string key, std::vector<std::string> columns,
                            std::vector<std::vector<FieldValue>> rows)
{
    Section section;
    section.key = std::move(key);
    section.shape = Rows;
    section.columns = std::move(columns);
    section.rows = std::move(rows);
    return section;
}

void Report::fail(ExitStatus worse, std::string message)
{
    fail(worse, ReportError{std::move(message), {}, {}, {}});
}

void Report::fail(ExitStatus worse, ReportError error)
{
    // The highest status wins, so a later, milder failure does not hide an earlier one.
    status = Worse(status, worse);
    // An empty message raises the status without adding an error to the report.
    if (!error.message.empty())
        errors.push_back(std::move(error));
}

// Decides whether the JSON result is null or an object. The text form does not ask and prints
// whatever sections there are.
bool Report::resultIsNull() const
{
    if (sections.empty())
        return true;
    // esFailed is not among these: a command that was answered with an error still shows its
    // result.
    const bool failed = status == esNoDevice || status == esNoModem || status == esNoAnswer;
    return failed && !keepsPartialResult;
}

Printer::Printer(OutputForm form, bool prefixDevice, std::FILE* out, std::FILE* err)
    : m_form(form), m_prefixDevice(prefixDevice), m_out(out), m_err(err)
{
}

std::string Printer::Text(const Report& report, bool prefixDevice)
{
    const std::string prefix = prefixDevice && !report.device.empty() ? report.device + ": " : std::string();
    std::string out;
    // The prefix passes through Visible as well, so control characters in a device path are shown
    // as pictures too.
    auto line = [&](const std::string& text) { out += Visible(prefix + text) + "\n"; };
    for (const Section& section : report.sections) {
        if (section.form == Section::JsonOnly)
            continue;
        switch (section.shape) {
        case Section::Value:
            line(AsText(section.value));
            break;
        case Section::Lines:
            for (const std::string& text : section.lines)
                line(text);
            break;
        case Section::Fields:
            for (const Field& field : section.fields)
                line(field.name + ": " + AsText(field.value));
            break;
        case Section::Rows:
            for (const std::vector<FieldValue>& row : section.rows)
                line(RowText(section, row));
            break;
        }
    }
    return out;
}

std::string Printer::Json(const Report& report)
{
    // The object is built by hand in a fixed key order. JsonString escapes line feeds within
    // texts, so each report takes exactly one line and a reader can split the output at line ends.
    std::string out = "{\"schema\":" + std::to_string(kJsonSchema) + ",\"device\":";
    if (report.device.empty())
        out += "null";
    else
        JsonString(out, report.device);
    out += ",\"command\":";
    if (report.command.empty())
        out += "null";
    else
        JsonString(out, report.command);
    out += ",\"status\":" + std::to_string(static_cast<int>(report.status)) + ",\"result\":";
    if (report.resultIsNull()) {
        out += "null";
    } else {
        out.push_back('{');
        // Sections may be skipped, so the loop's position cannot tell whether a comma is due.
        bool first = true;
        for (const Section& section : report.sections) {
            if (section.form == Section::TextOnly)
                continue;
            if (!first)
                out.push_back(',');
            first = false;
            JsonSection(out, section);
        }
        out.push_back('}');
    }
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < report.errors.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        JsonError(out, report.errors[i]);
    }
    out += "]}\n";
    return out;
}

std::string Printer::Messages(const Report& report, bool prefixDevice)
{
    std::string prefix = std::string(kProgramName) + ": ";
    if (prefixDevice && !report.device.empty())
        prefix += report.device + ": ";
    std::string out;
    for (const ReportError& error : report.errors) {
        std::string message = error.message;
        // The explanation and the reason follow the message on lines of their own, when they are
        // not empty.
        for (const std::string* more : {&error.explanation, &error.reason}) {
            if (!more->empty())
                message += "\n" + *more;
        }
        // Each line of the message gets the program's prefix: "a\nb" gives "merocli: a" and
        // "merocli: b". At the last line end is npos, and substr takes the rest of the text.
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = message.find('\n', start);
            out += Visible(prefix + message.substr(start, end - start)) + "\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return out;
}

void Printer::print(const Report& report)
{
    // Both strings are made before the lock is taken, so threads wait for each other only while
    // writing.
    const std::string results = m_form == OutputForm::Json ? Json(report) : Text(report, m_prefixDevice);
    const std::string messages = Messages(report, m_prefixDevice);
    const std::lock_guard lock(m_mutex);
    // Messages are written and flushed before the results.
    std::fwrite(messages.data(), 1, messages.size(), m_err);
    std::fflush(m_err);
    // Only the first failure is kept. EIO stands in when the write failed without setting errno,
    // because 0 means that no write failed.
    if (!WriteWhole(m_out, results) && m_outError == 0)
        m_outError = errno != 0 ? errno : EIO;
}

int Printer::outputError() const
{
    const std::lock_guard lock(m_mutex);
    return m_outError;
}

bool WriteWhole(std::FILE* out, const std::string& text)
{
    // Cleared first, so that a number found after a failure does not stem from some earlier call.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The flush comes first in the condition and so also runs after a short write. A full disk may
    // show only here, when the buffered bytes really leave the program.
    return std::fflush(out) == 0 && written && !std::ferror(out);
}

} // namespace mero::cli
