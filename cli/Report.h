#pragma once

// What one command did on one device, as data: the printer writes it as text
// lines or as one JSON object, so that the two never drift apart and no
// command formats output itself. Every text here is UTF-8; modem text is
// converted from code page 1252 when the report is made.

#include "ExitStatus.h"

#include <string>
#include <variant>
#include <vector>

namespace mero::cli {

// A text, or a flag (text "on"/"off", JSON true/false).
using FieldValue = std::variant<std::string, bool>;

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
        Value,  // one text: a line of its own; JSON a string
        Lines,  // texts: one line each; JSON an array of strings
        Fields, // "Name: value" lines; JSON an object
        Rows,   // "first: second" lines, or "first: column "value", ..." with more
                // columns; JSON an array of objects keyed by the columns
    };

    std::string key;
    Shape shape = Value;
    std::string value;
    std::vector<std::string> lines;
    std::vector<Field> fields;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    static Section Text(std::string key, std::string value);
    static Section TextLines(std::string key, std::vector<std::string> lines);
    static Section FieldList(std::string key, std::vector<Field> fields);
    static Section Table(std::string key, std::vector<std::string> columns,
                         std::vector<std::vector<std::string>> rows);
};

struct Report
{
    std::string device;  // the device's path as given; empty for a command without one
    std::string command; // "probe", "send sms", "messages list", ...
    ExitStatus status = esSuccess;
    std::vector<Section> sections;
    std::vector<std::string> errors; // for standard error, in the console's own words

    // Notes an error and raises the status to at least status.
    void fail(ExitStatus worse, std::string message);
};

} // namespace mero::cli
