#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vask {

// The most text the viewer reads of one file, unpacked; the page's own
// limit (page/language/limits.js) is the same number.
inline constexpr qint64 maxFileBytes = 512'000'000;

// The archive's code as vask takes it: a digit 1-9 and three ASCII letters
// or digits (3aid), or pdb_ and eight (pdb_00003aid), in any case. Returns
// it in lower case, or nothing: anything else is refused before a request
// is sent or a file name made from it.
std::optional<QString> archiveCode(const QString& text);

// Where structures are fetched from unless VASK_PDB_URL says otherwise.
QString defaultArchiveTemplate();

// The address of `code` (checked by archiveCode) in `urlTemplate`, which
// holds {code}: HTTPS, or plain HTTP to this computer only (127.0.0.1, ::1,
// localhost), for tests. Otherwise the reason in plain words.
std::variant<QUrl, QString> archiveUrl(const QString& urlTemplate, const QString& code);

// A server may send a download on only to another HTTPS address.
bool allowedRedirect(const QUrl& to);

} // namespace vask
