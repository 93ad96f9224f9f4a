#pragma once

#include <QObject>
#include <QVariantMap>

// How the script box asks the page for the words it completes from (the
// page holds the one list of its statements and names): ask() says
// asked(id) to the page through the web channel, as vaskWords, and the page
// answers with answer(id, words) (page/vaskwords.js).
class ViewerWords : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The id the answer will carry.
    int ask();
    // words: see page/language/words.js.
    Q_INVOKABLE void answer(int id, const QVariantMap& words);

signals:
    void asked(int id);
    void answered(int id, const QVariantMap& words);

private:
    int m_next = 1;
};
