// SPDX-License-Identifier: MIT
#include "CapturedOutput.h"

#include <QtGlobal>
#include <cstdio>
#include <unistd.h>

namespace {

// Collects Qt messages and raw standard error by changing process-wide state: a message handler
// appends to the list this pointer names, and descriptor 2 is redirected to a temporary file. The
// constructor sets up both; printed() or the destructor undoes them, whichever comes first.
QStringList* capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (capturedMessages)
        capturedMessages->append(message);
}

} // namespace

CapturedOutput::CapturedOutput()
{
    capturedMessages = &m_messages;
    m_previous = qInstallMessageHandler(captureMessage);
    if (!m_errors.open())
        qFatal("no temporary file for standard error");
    std::fflush(stderr);
    m_saved = ::dup(2);
    ::dup2(m_errors.handle(), 2);
}

CapturedOutput::~CapturedOutput()
{
    restore();
}

QString CapturedOutput::printed()
{
    restore();
    m_errors.seek(0);
    return m_messages.join(u'\n') + QString::fromLocal8Bit(m_errors.readAll());
}

void CapturedOutput::restore()
{
    if (m_saved < 0)
        return;
    // Text still buffered belongs to the capture, so it must reach the temporary file before
    // descriptor 2 is switched back.
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
    m_saved = -1;
    qInstallMessageHandler(m_previous);
    capturedMessages = nullptr;
}
