#pragma once

// Every field of the parameter model under one name, "Page.Field" after the
// window's pages (ALL.DialPrefix, SMS.To, TransMode.StopBits, Misc.Speaker,
// ...), in the pages' order: what "probe" shows and what "apply" compares.

#include "ParameterSet.h"
#include "Report.h"

#include <string>
#include <vector>

namespace mero::cli {

// The fields with their values, texts in UTF-8; the four passwords, when not
// empty, masked as "********" unless showSecrets.
std::vector<Field> ModelFields(const ParameterSet& model, bool showSecrets);

struct FieldDifference
{
    std::string name;
    std::string expected; // as shown: masked, flags "on"/"off"
    std::string found;
};

// The fields whose values differ between expected and found, in the same order.
std::vector<FieldDifference> DifferingFields(const ParameterSet& expected, const ParameterSet& found,
                                             bool showSecrets);

} // namespace mero::cli
