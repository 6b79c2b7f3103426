#include "Request.h"

namespace mero::cli {

std::optional<std::string> PrepareSendModel(const Request& request, ParameterSet& model)
{
    // The page was shown before its button was pressed: its rules hold.
    if (request.page == SendPage::TransMode)
        ApplyTransModeDefaults(model.TransMode);
    for (const ModelEdit& edit : request.edits)
        edit(model);
    if (request.page == SendPage::EMail && !PbSAvailable(model.Pop3)) {
        if (request.pbsAsked)
            return "\"POP3 before SMTP\" needs the POP3 user name, password and mail server, and the modem "
                   "holds not all of them; nothing was sent";
        model.EMail.PbS = false;
    }
    return std::nullopt;
}

} // namespace mero::cli
