// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/TGPImage.h"

namespace Gdiplus {

// The pixels of a whole bitmap, lent as 32-bit ARGB for reading while this lives, and
// given back when it goes, whichever way the borrower leaves.
class LockedBits
{
public:
    explicit LockedBits(TGPBitmap* bitmap)
        : m_bitmap(bitmap)
    {
        const TGPRect whole { 0, 0, INT(bitmap->GetWidth()), INT(bitmap->GetHeight()) };
        m_locked = bitmap->LockBits(&whole, ImageLockModeRead, PixelFormat32bppARGB, &m_data) == Ok;
    }
    ~LockedBits()
    {
        if (m_locked)
            m_bitmap->UnlockBits(&m_data);
    }
    LockedBits(const LockedBits&) = delete;
    LockedBits& operator=(const LockedBits&) = delete;

    // False when the pixels could not be lent (an invalid bitmap, or one locked already).
    bool isLocked() const { return m_locked; }
    const BitmapData& data() const { return m_data; }

private:
    TGPBitmap* m_bitmap;
    BitmapData m_data;
    bool m_locked = false;
};

} // namespace Gdiplus
