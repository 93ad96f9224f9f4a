#pragma once

#include "errorreport.h"

#include <QStringList>

// Keeps what would have been shown to the user, so tests can read it instead
// of a message box stopping them.
class RecordingReport : public ErrorReport
{
public:
    void show(const QString& message) override { messages << message; }
    QStringList messages;
};
