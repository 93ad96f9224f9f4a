/*
 * Vets what a user or the environment supplies before a download begins. archiveCode turns typed
 * text into the lower-case form that the file name and the address are both built from, so it has
 * to run before archiveUrl, which inserts the code as it stands. archiveUrl returns either an
 * address to request or a sentence for the user, and allowedRedirect applies a stricter rule to
 * later hops.
 */
#include "archiveaddress.h"

#include <QHostAddress>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

bool isAsciiLetterOrDigit(QChar c)
{
    // Plain ranges, not QChar's own letter test, which also accepts letters and digits of other
    // scripts.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool allLettersOrDigits(QStringView text)
{
    for (const QChar c : text) {
        if (!isAsciiLetterOrDigit(c))
            return false;
    }
    return true;
}

bool isThisComputer(const QString& host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    // Text that is not a numeric address gives a null QHostAddress, equal to neither loopback
    // address; no name is looked up.
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::LocalHost) ||
           address == QHostAddress(QHostAddress::LocalHostIPv6);
}

} // namespace

std::optional<QString> archiveCode(const QString& text)
{
    // "3AID" passes: four characters, a leading 3, then "AID". "0aid" fails on its first digit.
    const bool shortForm = text.size() == 4 && text[0] >= u'1' && text[0] <= u'9' &&
                           allLettersOrDigits(QStringView(text).mid(1));
    const bool longForm = text.size() == 12 && text.startsWith(u"pdb_"_s, Qt::CaseInsensitive) &&
                          allLettersOrDigits(QStringView(text).mid(4));
    if (!shortForm && !longForm)
        return std::nullopt;
    return text.toLower();
}

QString defaultArchiveTemplate()
{
    return u"https://files.rcsb.org/download/{code}.cif.gz"_s;
}

std::variant<QUrl, QString> archiveUrl(const QString& urlTemplate, const QString& code)
{
    if (!urlTemplate.contains(u"{code}"_s))
        return u"the archive address %1 has no {code} in it"_s.arg(urlTemplate);
    QString text = urlTemplate;
    text.replace(u"{code}"_s, code);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return u"the archive address %1 is not a web address"_s.arg(urlTemplate);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return url;
    if (scheme == u"http"_s && isThisComputer(url.host()))
        return url;
    return u"the archive address %1 is not HTTPS (plain HTTP is taken only from this computer)"_s
        .arg(urlTemplate);
}

bool allowedRedirect(const QUrl& to)
{
    return to.isValid() && to.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0;
}

} // namespace vask
