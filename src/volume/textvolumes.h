#pragma once

#include "volume.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace vask {

// An OpenDX scalar field on a regular grid, as APBS and the
// GridDataFormats package write it (values run z fastest there).
std::variant<Volume, QString> readDx(const QByteArray& text);

// The first volume of a Gaussian cube file (Bohr where the counts are
// positive, Å where negative; values run z fastest there).
std::variant<Volume, QString> readCube(const QByteArray& text);

} // namespace vask
