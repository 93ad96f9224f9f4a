/*
 * Checks what the page reports about a command line, signals it to listeners, then records it in
 * the reply file if there is one. Both calls keep this order, so a bad tag or malformed reports
 * are refused before any signal or write.
 */
#include "viewerreplies.h"

#include "replyfile.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

QVariantMap answer(const std::optional<vask::ReplyFileError>& error)
{
    if (error)
        return {{u"ok"_s, false}, {u"error"_s, error->message()}};
    return {{u"ok"_s, true}};
}

QVariantMap refused(const QString& reason)
{
    return {{u"ok"_s, false}, {u"error"_s, u"Cannot write the reply file: %1"_s.arg(reason)}};
}

const QString badTag = u"the line's tag is not a plain number of at most 64 characters"_s;

} // namespace

ViewerReplies::ViewerReplies(QString folder, QObject* parent)
    : QObject(parent)
    , m_file(folder.isEmpty() ? nullptr : std::make_unique<vask::ReplyFile>(std::move(folder)))
{}

ViewerReplies::~ViewerReplies() = default;

QVariantMap ViewerReplies::taken(const QString& tag)
{
    if (!vask::isTagText(tag))
        return refused(badTag);
    // Emitted before the write, so listeners hear of the line even when the answer reports a
    // failed write.
    emit lineTaken(tag);
    return m_file ? answer(m_file->taken(tag)) : answer(std::nullopt);
}

QVariantMap ViewerReplies::done(const QString& tag, bool ok, const QString& status,
                                const QString& reportsJson)
{
    if (!vask::isTagText(tag))
        return refused(badTag);
    vask::LineOutcome outcome{ok, status, reportsJson.toUtf8()};
    QJsonParseError error;
    // An empty string is refused but [] passes: a line without entries still needs an array.
    if (!QJsonDocument::fromJson(outcome.reportsJson, &error).isArray() ||
        error.error != QJsonParseError::NoError)
        return refused(u"the page handed reports that are not a JSON array"_s);
    emit lineDone(tag, outcome.ok, outcome.status, outcome.reportsJson);
    return m_file ? answer(m_file->done(tag, outcome)) : answer(std::nullopt);
}
