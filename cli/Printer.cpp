/*
 * Turns a Report into output, either as plain lines or as one JSON object on a single line. Text
 * and Json each walk the report's sections and choose the layout by the section's shape, while
 * Messages renders the errors as lines of their own. Plain output passes through Visible, and JSON
 * strings through JsonString, which does the escaping. print builds both strings first and then
 * writes them under a lock, messages before results.
 */
#include "Printer.h"

#include "CodePage1252.h"

#include <cstdio>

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
        // Bytes from 0x80 up pass unchanged, and since every byte of a multi-byte UTF-8 sequence
        // is in that range, the test cannot split one. A newline inside the text is replaced too,
        // so one text stays one line.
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
    // low and high bound the second byte only; the later ones may be anything from 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they fall through to the final
    // else, as do stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would encode a surrogate, as ED A0 80 does for U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // The same for four bytes: F0 below 0x90 is overlong, and F4 above 0x8F lies beyond
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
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
                // Only this one byte is replaced and the scan resumes at the next. E2 82 41 gives
                // two U+FFFD and then "A".
                out += "\ufffd";
            } else {
                out.append(text, i, length);
                // One less than the length, because the loop's own increment takes the last step.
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

void JsonValue(std::string& out, const FieldValue& value)
{
    if (const bool* flag = std::get_if<bool>(&value))
        out += *flag ? "true" : "false";
    else
        JsonString(out, std::get<std::string>(value));
}

// Writes "key":value without a comma; Json puts one before each section.
void JsonSection(std::string& out, const Section& section)
{
    JsonString(out, section.key);
    out.push_back(':');
    switch (section.shape) {
    case Section::Value:
        JsonString(out, section.value);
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
            // Each row becomes an object keyed by column name. The shorter of the two lengths
            // decides, so cells without a column are dropped and missing cells leave their key
            // out.
            for (std::size_t c = 0; c < section.columns.size() && c < section.rows[r].size(); ++c) {
                if (c > 0)
                    out.push_back(',');
                JsonString(out, section.columns[c]);
                out.push_back(':');
                JsonString(out, section.rows[r][c]);
            }
            out.push_back('}');
        }
        out.push_back(']');
        break;
    }
}

// A row as one line: "first: second" ("first" alone when second is empty),
// or with more columns "first: column "value", column "value"".
std::string RowText(const Section& section, const std::vector<std::string>& row)
{
    if (row.empty())
        return {};
    // Two cells need no column names. With columns Nr, To, Text, the row 1, a, b takes the path
    // below and reads: 1: To "a", Text "b".
    if (row.size() == 2)
        return row[1].empty() ? row[0] : row[0] + ": " + row[1];
    std::string line = row[0] + ":";
    for (std::size_t c = 1; c < row.size(); ++c) {
        line += c == 1 ? " " : ", ";
        // A cell beyond the named columns is still printed, quoted but without a name, unlike in
        // JSON.
        if (c < section.columns.size())
            line += section.columns[c] + " ";
        line += Quoted(row[c]);
    }
    return line;
}

} // namespace

// Like the three builders after it, sets the shape together with the one member that Text and Json
// read for that shape; the two must always match.
Section Section::Text(std::string key, std::string value)
{
    Section section;
    section.key = std::move(key);
    section.shape = Value;
    section.value = std::move(value);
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
    section.rows = std::move(rows);
    return section;
}

void Report::fail(ExitStatus worse, std::string message)
{
    // The status can only rise here: esFailed after esNoDevice leaves 3. An empty message raises
    // it without adding an error line.
    status = Worse(status, worse);
    if (!message.empty())
        errors.push_back(std::move(message));
}

Printer::Printer(OutputForm form, bool prefixDevice, std::FILE* out, std::FILE* err)
    : m_form(form), m_prefixDevice(prefixDevice), m_out(out), m_err(err)
{
}

std::string Printer::Text(const Report& report, bool prefixDevice)
{
    const std::string prefix = prefixDevice && !report.device.empty() ? report.device + ": " : std::string();
    std::string out;
    // The line's newline is added after Visible, which would otherwise replace it. The prefix is
    // filtered along with the text.
    auto line = [&](const std::string& text) { out += Visible(prefix + text) + "\n"; };
    for (const Section& section : report.sections) {
        switch (section.shape) {
        case Section::Value:
            line(section.value);
            break;
        case Section::Lines:
            for (const std::string& text : section.lines)
                line(text);
            break;
        case Section::Fields:
            for (const Field& field : section.fields) {
                const bool* flag = std::get_if<bool>(&field.value);
                line(field.name + ": " + (flag ? FlagText(*flag) : std::get<std::string>(field.value)));
            }
            break;
        case Section::Rows:
            for (const std::vector<std::string>& row : section.rows)
                line(RowText(section, row));
            break;
        }
    }
    return out;
}

std::string Printer::Json(const Report& report)
{
    std::string out = "{";
    if (!report.device.empty()) {
        JsonString(out, "device");
        out.push_back(':');
        JsonString(out, report.device);
        // The comma needs no check, since "command" follows in every object.
        out.push_back(',');
    }
    JsonString(out, "command");
    out.push_back(':');
    JsonString(out, report.command);
    out += ",\"status\":" + std::to_string(static_cast<int>(report.status));
    for (const Section& section : report.sections) {
        out.push_back(',');
        JsonSection(out, section);
    }
    out += ",\"errors\":[";
    for (std::size_t i = 0; i < report.errors.size(); ++i) {
        if (i > 0)
            out.push_back(',');
        JsonString(out, report.errors[i]);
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
    for (const std::string& message : report.errors) {
        // Splits a message at its newlines so that each part carries the prefix. For the last part
        // end is npos, and substr cuts the oversized count to the rest of the string. An empty
        // message still gives a line holding just the prefix.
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
    const std::string results = m_form == OutputForm::Json ? Json(report) : Text(report, m_prefixDevice);
    // Written in JSON form as well, so errors then appear both here and in the object's "errors"
    // array.
    const std::string messages = Messages(report, m_prefixDevice);
    // Held across both writes, so reports printed from several threads through this Printer come
    // out whole, one after the other. The strings are built before it to keep the wait short.
    const std::lock_guard lock(m_mutex);
    std::fwrite(messages.data(), 1, messages.size(), m_err);
    // Flushed before the results are written, so the messages come first even when both streams
    // lead to the same terminal.
    std::fflush(m_err);
    std::fwrite(results.data(), 1, results.size(), m_out);
    std::fflush(m_out);
}

} // namespace mero::cli
