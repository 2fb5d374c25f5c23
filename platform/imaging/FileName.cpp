// SPDX-License-Identifier: MIT
#include "imaging/FileName.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace Imaging {

namespace {

// Converts file names between raw bytes, UTF-16 text and wide strings, and quotes them for
// printing. Decoding asks validSequence at each position; a byte it rejects becomes one lone low
// surrogate, this base plus the byte, so 0xE9 is held as U+DCE9, and encoding subtracts the base
// again. Quoting works on the bytes and relies on the same validSequence, so both sides agree on
// which bytes lie outside UTF-8. The functions share no mutable state.
constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes) and its code
// point, or 0 when the byte there starts none: overlong forms, surrogates and code points
// past U+10FFFF are not valid.
int validSequence(const unsigned char* p, qsizetype left, char32_t* codePoint)
{
    // Read before `left` is looked at, so callers must pass at least one byte; their loops run
    // only while i < size.
    const unsigned char lead = p[0];
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80)
        length = 1, value = lead;
    else if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, smallest = 0x10000;
    else
        return 0;
    // Tested before the loop so that p[i] stays inside the buffer; a sequence cut off by the end
    // of the name counts as invalid.
    if (length > left)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29
        // = 0xE9.
        value = value << 6 | (p[i] & 0x3F);
    }
    // C0 AF would give 0x2F, below the 0x80 a two-byte form must reach. Refusing surrogates also
    // keeps escapes unambiguous: ED B3 A9 would decode to U+DCE9, the escape of the single byte
    // 0xE9, and be encoded back as that one byte.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

// Expects a code point up to U+10FFFF that is no surrogate, and does not check; nativeFileName
// sorts surrogates out first. U+20AC comes out as E2 82 AC.
void appendUtf8(QByteArray* out, char32_t c)
{
    if (c < 0x80) {
        out->append(char(c));
    } else if (c < 0x800) {
        out->append(char(0xC0 | c >> 6));
        out->append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->append(char(0xE0 | c >> 12));
        out->append(char(0x80 | (c >> 6 & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    } else {
        out->append(char(0xF0 | c >> 18));
        out->append(char(0x80 | (c >> 12 & 0x3F)));
        out->append(char(0x80 | (c >> 6 & 0x3F)));
        out->append(char(0x80 | (c & 0x3F)));
    }
}

bool isEscape(char16_t unit)
{
    // The range starts at 0x80 because a byte below that is valid UTF-8 by itself and never gets
    // escaped. U+DC2F is therefore no escape and cannot turn into a '/'.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

// The bytes a terminal would not show as they are: those outside valid UTF-8, the C0
// controls, DEL and the C1 controls. `*length` is the byte's sequence's length, 1 for a
// byte outside valid UTF-8.
bool unprintableAt(const unsigned char* p, qsizetype left, int* length)
{
    char32_t c = 0;
    *length = validSequence(p, left, &c);
    // A length of 1 rather than 0 lets the callers' loops step past the bad byte.
    if (*length == 0) {
        *length = 1;
        return true;
    }
    // The C1 controls, U+0080 to U+009F, are two bytes each in UTF-8, so `*length` is 2 for them.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// Unprintable bytes in the $'...' form: the shell's letter escape where there is one,
// three octal digits otherwise.
void appendDollarQuoted(QByteArray* out, QByteArrayView bytes)
{
    // The two tables run in parallel: the position of a control here picks its letter in kNames,
    // so they must change together.
    static constexpr char kLetters[] = "\a\b\t\n\v\f\r";
    static constexpr char kNames[] = "abtnvfr";
    out->append("$'");
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // strchr also finds the terminating NUL, so a zero byte is kept away from it and written
        // as \000.
        const char* letter = c != 0 ? std::strchr(kLetters, c) : nullptr;
        out->append('\\');
        if (letter) {
            out->append(kNames[letter - kLetters]);
        } else {
            // 0xE9 gives 3, 5 and 1, hence \351.
            out->append(char('0' + (c >> 6)));
            out->append(char('0' + (c >> 3 & 7)));
            out->append(char('0' + (c & 7)));
        }
    }
    out->append('\'');
}

} // namespace

QString fileNameFromNative(QByteArrayView native)
{
    const auto* p = reinterpret_cast<const unsigned char*>(native.data());
    const qsizetype size = native.size();
    QString name;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    name.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t c = 0;
        const int length = validSequence(p + i, size - i, &c);
        if (length == 0) {
            // Only the one byte is escaped and decoding resumes at the next: E2 82 41 becomes
            // U+DCE2, U+DC82 and 'A'.
            name.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten 0xDE00.
            name.append(QChar(char16_t(0xD800 + ((c - 0x10000) >> 10))));
            name.append(QChar(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))));
        } else {
            name.append(QChar(char16_t(c)));
        }
        i += length;
    }
    return name;
}

QByteArray nativeFileName(QStringView name)
{
    QByteArray native;
    native.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs must be tried before escapes, since the low half of a real pair can fall in the
        // escape range: U+10080 is D800 DC80.
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(&native, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (isEscape(unit)) {
            native.append(char(unit - kEscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(&native, 0xFFFD);
        } else {
            appendUtf8(&native, unit);
        }
    }
    return native;
}

std::wstring wideFileName(QStringView name)
{
    std::wstring wide;
    wide.reserve(std::size_t(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        // Pairs are joined only where wchar_t has 32 bits; with 16 bits both halves are copied as
        // they are.
        if (sizeof(wchar_t) == 4 && QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            wide.push_back(wchar_t(QChar::surrogateToUcs4(unit, name[i + 1].unicode())));
            ++i;
        } else {
            wide.push_back(wchar_t(unit));
        }
    }
    return wide;
}

QString fileNameFromWide(const wchar_t* name)
{
    QString text;
    // Reads up to the terminating zero, so `name` must not be null.
    for (const wchar_t* p = name; *p; ++p) {
        const auto c = char32_t(*p);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            text.append(QChar(char16_t(0xD800 + ((c - 0x10000) >> 10))));
            text.append(QChar(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))));
        } else {
            // Lone surrogates pass through unchanged, which keeps escapes intact. A negative
            // wchar_t becomes a huge value in the cast and ends as U+FFFD.
            text.append(QChar(char16_t(c > 0x10FFFF ? 0xFFFD : c)));
        }
    }
    return text;
}

QByteArray quotedFileName(QByteArrayView native)
{
    const auto* p = reinterpret_cast<const unsigned char*>(native.data());
    const qsizetype size = native.size();
    bool unprintable = false;
    for (qsizetype i = 0; i < size && !unprintable;) {
        int length = 1;
        unprintable = unprintableAt(p + i, size - i, &length);
        // Steps by whole sequences, so continuation bytes are not judged by themselves.
        i += length;
    }
    if (!unprintable)
        return native.toByteArray();
    // Inside single quotes every byte is itself but the apostrophe, written '\'' (close,
    // escaped, reopen); a run of unprintable bytes closes the quotes for its $'...', and
    // the next printable character reopens them.
    QByteArray quoted("'");
    // Whether the output so far ends inside single quotes; true at first because `quoted` starts
    // with one.
    bool open = true;
    for (qsizetype i = 0; i < size;) {
        int length = 1;
        if (unprintableAt(p + i, size - i, &length)) {
            const qsizetype from = i;
            // Gathers the whole run so that neighbouring unprintable bytes share one $'...'.
            while (i < size && unprintableAt(p + i, size - i, &length))
                i += length;
            if (open)
                quoted.append('\'');
            appendDollarQuoted(&quoted, native.sliced(from, i - from));
            open = false;
            continue;
        }
        if (p[i] == '\'') {
            // After a $'...' the quotes are already closed, so only the escaped apostrophe and a
            // reopening quote are needed: a line break and an apostrophe give ''$'\n'\'''.
            quoted.append(open ? "'\\''" : "\\''");
            open = true;
        } else {
            if (!open)
                quoted.append('\'');
            open = true;
            quoted.append(native.sliced(i, length));
        }
        i += length;
    }
    if (open)
        quoted.append('\'');
    return quoted;
}

QString currentFolderName()
{
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means that the buffer is too small, and the loop retries with twice the size; any
        // other error ends with an empty name.
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    // The view built from a pointer stops at getcwd's NUL, leaving out the rest of the buffer.
    return fileNameFromNative(QByteArrayView(buffer.data()));
}

} // namespace Imaging
