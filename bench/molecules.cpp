/*
 * Builds the text of an XYZ file in memory, chain by chain, then writes it in one go. The header
 * states the atom count first, so the loops all stop on the running count to match it.
 */
#include "molecules.h"

#include "util.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <random>

namespace vaskbench {

// Decane-like zig-zag chains with their hydrogens, packed on a grid, so the
// viewer finds real bonds to draw and nothing overlaps.
QString writeChains(int atoms, const QString& fileName)
{
    // Seeded by size, so equal sizes repeat the same jitter.
    std::mt19937 random(atoms);
    std::uniform_real_distribution<double> jitter(-0.05, 0.05);
    QByteArray text = QByteArray::number(atoms) + "\ngenerated chains for the vask bench\n";
    const int carbonsPerChain = 10;
    // A full chain has 32 atoms: 10 carbons, 20 hydrogens and 2 end hydrogens. For 1000 atoms, the
    // cube root of 31.25 rounds up to 4, making side 5.
    const int side = int(std::ceil(std::cbrt(double(atoms) / 32.0))) + 1;
    int written = 0;
    for (int chain = 0; written < atoms; ++chain) {
        const double ox = (chain % side) * 4.5;
        const double oy = ((chain / side) % side) * 4.5;
        const double oz = (chain / (side * side)) * 14.0;
        for (int c = 0; c < carbonsPerChain && written < atoms; ++c) {
            const double x = ox + c * 1.26, y = oy + (c % 2 ? 0.89 : 0.0), z = oz;
            const auto atom = [&](const char* element, double ax, double ay, double az) {
                // The count can run out mid-carbon: 33 atoms leave the second chain a lone carbon.
                if (written >= atoms)
                    return;
                text += QByteArray(element) + ' ' +
                        QByteArray::number(ax + jitter(random), 'f', 4) + ' ' +
                        QByteArray::number(ay + jitter(random), 'f', 4) + ' ' +
                        QByteArray::number(az + jitter(random), 'f', 4) + '\n';
                ++written;
            };
            atom("C", x, y, z);
            // Even carbons sit low and odd ones high, so this points the hydrogens away from the
            // neighbouring carbons.
            const double dy = c % 2 ? 0.63 : -0.63;
            atom("H", x, y + dy, z + 0.89);
            atom("H", x, y + dy, z - 0.89);
            if (c == 0)
                atom("H", x - 1.05, y - 0.3, z);
            if (c == carbonsPerChain - 1)
                atom("H", x + 1.05, y + 0.3 * (c % 2 ? 1 : -1), z);
        }
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        die(u"cannot write "_qs + fileName);
    return QFileInfo(file).absoluteFilePath();
}

} // namespace vaskbench
