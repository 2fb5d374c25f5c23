// SPDX-License-Identifier: MIT
#include "gdiplus/WorkCounters.h"

namespace Gdiplus {

WorkCounters& workCounters()
{
    static WorkCounters counters;
    return counters;
}

} // namespace Gdiplus
