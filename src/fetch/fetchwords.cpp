/*
 * Turns a refused code or a failed download into a sentence that StructureFetch can show.
 * downloadProblem looks at the HTTP status first and at the network error only when the status
 * explains nothing, so the order of its tests decides which sentence is chosen.
 */
#include "fetchwords.h"

using namespace Qt::StringLiterals;

namespace vask {

QString notACodeMessage(const QString& shown)
{
    return u"'%1' is not a code of the archive (a digit 1 to 9 and three letters or digits, such "
           u"as "
           "3aid, or pdb_ and eight, such as pdb_00003aid)"_s.arg(shown);
}

QString downloadProblem(QNetworkReply::NetworkError error, int httpStatus)
{
    // Must come before the general test for 400 and up, which would otherwise take 404 and 410
    // too.
    if (httpStatus == 404 || httpStatus == 410)
        return u"the archive has no entry with that code (the server answered %1, not found)"_s.arg(
            httpStatus);
    if (httpStatus >= 500)
        return u"the archive's server failed to answer (it answered %1, a server error); "
               "try again later"_s.arg(httpStatus);
    // A redirect status seen here is the final answer of the download, not a hop that was
    // followed.
    if (httpStatus >= 300 && httpStatus < 400)
        return u"the server sent the download on too many times (it answered %1)"_s.arg(httpStatus);
    if (httpStatus >= 400)
        return u"the archive's server refused it (it answered %1)"_s.arg(httpStatus);
    // Reached with a status below 300: 0 when no HTTP answer came, or for example 200 when the
    // connection broke during the body. In both cases the network error holds the reason.
    switch (error) {
    case QNetworkReply::HostNotFoundError:
        return u"the archive's server could not be found (is there a network?)"_s;
    case QNetworkReply::ConnectionRefusedError:
        return u"the archive's server refused the connection"_s;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
        return u"the connection to the archive's server broke off"_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"a secure connection to the archive's server could not be made"_s;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return u"there is no network"_s;
    case QNetworkReply::TooManyRedirectsError:
        return u"the server sent the download on too many times"_s;
    case QNetworkReply::InsecureRedirectError:
        return u"the server sent the download on to an address that is not HTTPS"_s;
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyConnectionClosedError:
        return u"the network's proxy did not let it through"_s;
    // Errors without a sentence of their own end here, so the result is never empty;
    // StructureFetch relies on that, since an empty error text means success.
    default:
        return u"the download failed (no network, or the server did not answer)"_s;
    }
}

} // namespace vask
