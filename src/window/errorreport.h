#pragma once

#include <QString>

class QWidget;

// Where failures go. The user is told what failed and why, and the window
// carries on: a failed write must not cost the script the user typed.
class ErrorReport
{
public:
    virtual ~ErrorReport() = default;
    virtual void show(const QString& message) = 0;
};

class MessageBoxErrorReport : public ErrorReport
{
public:
    explicit MessageBoxErrorReport(QWidget* parent);
    void show(const QString& message) override;

private:
    QWidget* m_parent;
};
