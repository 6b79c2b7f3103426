#include "RequestCheck.h"
namespace mero::gateway {
RequestCheck JobRequestCheck()
{
    return {};
}
} // namespace mero::gateway
