/*
 * Turns each reported failure into a modal message box.
 */
#include "errorreport.h"

#include <QMessageBox>

MessageBoxErrorReport::MessageBoxErrorReport(QWidget* parent)
    : m_parent(parent)
{}

void MessageBoxErrorReport::show(const QString& message)
{
    // Runs a nested event loop, returning only once dismissed.
    QMessageBox::critical(m_parent, QStringLiteral("vask"), message);
}
