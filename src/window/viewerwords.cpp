/*
 * Relays requests and answers as signals sharing an id.
 */
#include "viewerwords.h"

int ViewerWords::ask()
{
    const int id = m_next++;
    // Directly connected slots run before the caller gets the id.
    emit asked(id);
    return id;
}

void ViewerWords::answer(int id, const QVariantMap& words)
{
    emit answered(id, words);
}
