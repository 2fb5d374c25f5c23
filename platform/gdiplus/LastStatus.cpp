// SPDX-License-Identifier: MIT
#include "gdiplus/LastStatus.h"

namespace Gdiplus {

Status LastStatus::GetLastStatus()
{
    // Copied out first, since the reset below would lose it.
    const Status status = m_lastStatus;
    m_lastStatus = Ok;
    return status;
}

Status LastStatus::setStatus(Status status) const
{
    // Passing Ok leaves an earlier unread failure in place.
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

} // namespace Gdiplus
