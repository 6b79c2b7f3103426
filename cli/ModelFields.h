#pragma once

// Every field of the parameter model under one name, "Page.Field" after the
// window's pages (ALL.DialPrefix, SMS.To, TransMode.StopBits, Misc.Speaker,
// ...), in the pages' order: what "probe" shows, what "diff" and "apply"
// compare and what "--params" names.

#include "ParameterSet.h"
#include "Report.h"

#include <set>
#include <string>
#include <vector>

namespace mero::cli {

// The fields with their values, texts in UTF-8; the four passwords, when not
// empty, masked as "********" unless showSecrets.
std::vector<Field> ModelFields(const ParameterSet& model, bool showSecrets);

struct FieldDifference
{
    std::string name;
    FieldValue expected; // as shown: masked unless showSecrets
    FieldValue found;
};

// The fields whose values differ between expected and found, in the same
// order; passwords are compared as they are, whatever is shown. only, when
// given, limits the comparison to the fields it names.
std::vector<FieldDifference> DifferingFields(const ParameterSet& expected, const ParameterSet& found,
                                             bool showSecrets, const std::set<std::string>* only = nullptr);

// How a field takes a value.
enum class FieldKind
{
    Text,   // any text (SMS.Type offers "auto" and "PSTN" but takes others)
    Digits, // the digits 0 to 9 only (SMS.To)
    Flag,   // on or off
    Choice, // one of its list's items
};

struct FieldInfo
{
    std::string name;
    FieldKind kind;
    bool setting; // a Misc setting, sent between a setter's double quotes; else a SEND pair's value
};

// The field named so, or nullptr.
const FieldInfo* FindField(const std::string& name);
// Every field name, in order, separated by ", ".
std::string FieldNameList();

// Sets the field to value: a text or choice item in code page 1252 already
// checked for what its place refuses, or a flag. Returns why it cannot be
// (a choice's items listed, digits only), empty when it was set.
std::string AssignField(ParameterSet& model, const FieldInfo& field, const FieldValue& value);

} // namespace mero::cli
