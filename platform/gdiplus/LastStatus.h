// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"

namespace Gdiplus {

// What every drawing object keeps of its failures: the most recent one, until it is read.
class LastStatus
{
public:
    // Returns the last failure (Ok when there was none) and resets it to Ok.
    Status GetLastStatus();

protected:
    // Remembers `status` when it is a failure, and returns it.
    Status setStatus(Status status) const;

private:
    mutable Status m_lastStatus = Ok;
};

} // namespace Gdiplus
