// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

// A number in decimal between two texts of at most 2 characters, kept to be put many
// times: each put is one fixed-size copy of 16 bytes, so the room it is put in must hold
// 16 from where it starts.
class PutDigits
{
public:
    PutDigits() = default;
    PutDigits(std::string_view before, int value, std::string_view after);
    char* put(char* at) const
    {
        std::memcpy(at, m_bytes, sizeof m_bytes);
        return at + m_size;
    }

private:
    char m_bytes[16] = {};
    unsigned m_size = 0;
};

// Where an export goes: a file that appears whole or not at all, or standard output.
//
// A file is written to a temporary file beside it (same folder, created exclusively, with
// the mode a new file gets under the umask), which is synced and renamed over the name
// only by commit(); until then, and after any failure, the name is absent or as it was.
// Writes are buffered; the first failure is kept as the reason, and every later write and
// the commit then do nothing but fail.
class ExportFile
{
public:
    ExportFile() = default;
    ~ExportFile(); // removes the temporary file when it was not committed
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Starts the output to `path` as the kernel has it; "-" is standard output. False, with
    // the reason, when the temporary file cannot be made (no folder, no permission).
    bool open(const QByteArray& path);

    // Appends bytes. Never fails here: a failure shows in ok(), failure() and commit().
    void write(std::string_view bytes)
    {
        if (bytes.size() > m_buffer.size() - m_used)
            flushAnd(bytes);
        else
            append(bytes);
    }
    void write(char c)
    {
        if (m_used == m_buffer.size())
            flushAnd({});
        m_buffer[m_used++] = c;
    }
    // Appends a number in decimal, without a leading zero or a sign for non-negatives.
    void writeNumber(long long value)
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        write(std::string_view(digits, std::size_t(end - digits)));
    }

    // For a writer's inner loop: room for `bytes` (at most 4096) at the end of the buffer,
    // to be written in place and kept with advance(end). Writes nothing by itself.
    char* room(std::size_t bytes)
    {
        if (m_buffer.size() - m_used < bytes)
            flushAnd({});
        return m_buffer.data() + m_used;
    }
    void advance(char* end) { m_used = std::size_t(end - m_buffer.data()); }
    // Puts a number in decimal at `at`, returning the end: up to 20 characters.
    static char* putNumber(char* at, long long value)
    {
        return std::to_chars(at, at + 24, value).ptr;
    }

    // Flushes, syncs and renames the temporary file over the name (standard output is
    // only flushed). False, with the reason, when any step failed; the name is then as it
    // was.
    bool commit();

    // Fails the output for a writer's own reason ("the PNG encoder ran out of memory"),
    // unless it failed already; the file is then never committed.
    void failWriting(const QByteArray& why);

    bool ok() const { return m_failure.isEmpty(); }
    // Why the output failed, one line without the program's name: "out.svg: cannot be
    // written (No space left on device)". Empty while it has not.
    const QByteArray& failure() const { return m_failure; }
    // Bytes written so far, buffered ones included.
    long long size() const { return m_written + (long long)m_used; }

private:
    void append(std::string_view bytes);
    void flushAnd(std::string_view bytes);
    bool writeOut(const char* data, std::size_t size);
    void fail(const char* what, int error);
    void discard();

    QByteArray m_path; // as given
    QByteArray m_temporary; // the temporary file's name; empty for standard output
    int m_fd = -1;
    bool m_ownsFd = false;
    std::vector<char> m_buffer = std::vector<char>(std::size_t(1) << 18);
    std::size_t m_used = 0;
    long long m_written = 0;
    QByteArray m_failure;
};
