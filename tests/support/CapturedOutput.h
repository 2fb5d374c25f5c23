// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QtMessageHandler>

// Everything printed while this lives: Qt's messages and raw standard error, where a C
// library writes. For checking that a call says nothing.
class CapturedOutput
{
public:
    CapturedOutput();
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Everything printed since construction; stops capturing.
    QString printed();

private:
    void restore();

    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
    QTemporaryFile m_errors;
    int m_saved = -1;
};
