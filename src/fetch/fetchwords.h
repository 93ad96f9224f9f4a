#pragma once

#include <QNetworkReply>
#include <QString>

namespace vask {

// What fetch says of a code it does not take (shown: the code as typed,
// cut short if long).
QString notACodeMessage(const QString& shown);

// Why a download failed, in plain words: the HTTP status where the server
// answered (404: the archive has no such entry), else the network's error
// as a user would put it, never the library's own text.
QString downloadProblem(QNetworkReply::NetworkError error, int httpStatus);

} // namespace vask
