// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>

namespace Imaging {

// A file name on Linux is any string of bytes but '/' and NUL; the layer passes names as
// text. Names are read as UTF-8, as Qt reads them in every locale, and each byte that is
// not part of valid UTF-8 (0x80 to 0xFF) is carried as the lone surrogate U+DC00 + byte,
// which valid UTF-8 never decodes to. Encoding turns those back into their bytes, so a
// name decoded here reaches open() exactly as the kernel gave it.

// The bytes as text; never fails.
QString fileNameFromNative(QByteArrayView native);
// The text as bytes: an escape becomes its byte, everything else UTF-8. A lone surrogate
// that is no escape (no decoded name holds one) becomes U+FFFD's bytes.
QByteArray nativeFileName(QStringView name);

// A name as messages print it. A name a terminal shows as it is (valid UTF-8 without
// control characters) comes back unchanged, whatever shell characters it holds; any other
// is quoted as coreutils' shell-escape style (ls, stat) quotes it, so that it reads as
// ls shows it and pastes into a shell as the same bytes: 'caf'$'\351' for "caf" and the
// Latin-1 byte 0xE9, 'a'$'\n''b' for a line break, ''$'\377\376' for two bytes alone.
QByteArray quotedFileName(QByteArrayView native);

// The drawing layer's wide strings: one wchar_t a character, an escape kept as the lone
// surrogate it is (QString::toStdWString would replace it), and back.
std::wstring wideFileName(QStringView name);
QString fileNameFromWide(const wchar_t* name);

// The process's current folder as getcwd gives it, decoded; empty when it cannot be
// read (it was deleted, or a folder above it cannot be searched).
QString currentFolderName();

} // namespace Imaging
