// Molecules the bench writes for itself, so load timings need no sample files.
#pragma once

#include <QString>

namespace vaskbench {

// Writes an XYZ file of `atoms` atoms to `fileName`; returns its absolute path.
QString writeChains(int atoms, const QString& fileName);

} // namespace vaskbench
