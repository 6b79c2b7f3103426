#pragma once

// What one command did on one device, as data: the printer writes it as text
// lines or as one JSON object, so that the two never drift apart and no
// command formats output itself. Every text here is UTF-8; modem text is
// converted from code page 1252 when the report is made.

#include "ExitStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace mero::cli {

// A text, a flag (text "on"/"off", JSON true/false), a whole number, or
// nothing (text empty, JSON null).
using FieldValue = std::variant<std::string, bool, std::int64_t, std::nullptr_t>;

// The value as a text line shows it.
std::string AsText(const FieldValue& value);

struct Field
{
    std::string name;
    FieldValue value;
};

// One part of a report, under its JSON member name.
struct Section
{
    enum Shape
    {
        Value,  // one value: a line of its own; JSON a string, flag, number or null
        Lines,  // texts: one line each; JSON an array of strings
        Fields, // "Name: value" lines; JSON an object
        Rows,   // "first: second" lines, or "first: column "value", ..." with more
                // columns; JSON an array of objects keyed by the columns
    };
    // Where the section shows: some parts are for scripts only.
    enum Form
    {
        Everywhere,
        JsonOnly,
        TextOnly,
    };

    std::string key;
    Shape shape = Value;
    Form form = Everywhere;
    FieldValue value;
    std::vector<std::string> lines;
    std::vector<Field> fields;
    std::vector<std::string> columns;
    std::vector<std::vector<FieldValue>> rows;

    static Section Text(std::string key, std::string value);
    static Section Flag(std::string key, bool value, Form form = JsonOnly);
    static Section TextLines(std::string key, std::vector<std::string> lines);
    static Section FieldList(std::string key, std::vector<Field> fields);
    static Section Table(std::string key, std::vector<std::string> columns,
                         std::vector<std::vector<std::string>> rows);
    static Section ValueTable(std::string key, std::vector<std::string> columns,
                              std::vector<std::vector<FieldValue>> rows);
};

// One message of a report: what went wrong, and where known the field it
// concerns, the console's explanation and the system's own reason.
struct ReportError
{
    std::string message;
    std::string field;
    std::string explanation;
    std::string reason;
};

// The version of the JSON form: a script checks it before it reads further.
inline constexpr int kJsonSchema = 1;

struct Report
{
    std::string device;  // the device's path as given; empty for a command without one
    std::string command; // "probe", "send sms", "messages list", ...
    ExitStatus status = esSuccess;
    std::vector<Section> sections;
    std::vector<ReportError> errors; // for standard error, in the console's own words
    // The sections stand also where the status says the command got no
    // result (3, 4, 5): apply's steps done before the line or the modem failed.
    bool keepsPartialResult = false;

    // Notes an error and raises the status to at least status.
    void fail(ExitStatus worse, std::string message);
    void fail(ExitStatus worse, ReportError error);

    // Whether the JSON form's "result" is null: nothing was found out, or the
    // device, the modem or an answer failed.
    bool resultIsNull() const;
};

} // namespace mero::cli
