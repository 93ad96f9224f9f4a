/*
 * Builds a whole DCD file in memory: header, title, atom count, the list of moving atoms if some
 * are fixed, then each frame's optional unit cell and its x, y and z blocks. Numbers are turned to
 * the chosen byte order, and each piece is framed by its length before and after. The layout is
 * set once, while write() starts its buffer afresh, so one writer can make several files. Each
 * frame must hold at least 3 × atoms floats.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

// DCD files of the kinds MDAnalysis does not write (big-endian, without a
// unit cell, with fixed atoms), from frames of coordinates, as CHARMM lays
// them out.
struct DcdLayout
{
    // Applies to the record marks as well as the numbers; "CORD" stays as it is.
    bool big = false;
    bool cell = true;
    // Atoms (from 0) that stay where the first frame has them.
    std::vector<int> fixed;
    // What the header claims; -1 for the frames given.
    int claimed = -1;
};

class DcdWriter
{
public:
    explicit DcdWriter(DcdLayout layout)
        : m_layout(std::move(layout))
    {}

    // frames: each 3 × atoms floats.
    QByteArray write(const std::vector<std::vector<float>>& frames, int atoms)
    {
        m_out.clear();
        // "CORD" and 20 control words of 4 bytes make 84; control word 8 starts at byte 36.
        QByteArray head(84, '\0');
        std::memcpy(head.data(), "CORD", 4);
        const auto control = [&](int k, std::int32_t v) { put(head.data() + 4 + 4 * k, v); };
        // A claim of 0 is written as 0; only a negative one gives way to the real count.
        control(0, m_layout.claimed >= 0 ? m_layout.claimed : int(frames.size()));
        control(1, 1);
        control(2, 1);
        // The list's size is written, so its entries must be distinct atoms of the file.
        control(8, int(m_layout.fixed.size()));
        control(10, m_layout.cell ? 1 : 0);
        control(19, 24);
        record(head);
        QByteArray title(4 + 80, ' ');
        put(title.data(), 1);
        record(title);
        QByteArray count(4, '\0');
        put(count.data(), atoms);
        record(count);
        std::vector<int> free;
        for (int a = 0; a < atoms; ++a)
            if (std::find(m_layout.fixed.begin(), m_layout.fixed.end(), a) == m_layout.fixed.end())
                free.push_back(a);
        if (!m_layout.fixed.empty()) {
            QByteArray list(4 * int(free.size()), '\0');
            // Atoms are numbered from 1 in the file: of 5 atoms with 0 and 3 fixed, it lists 2, 3
            // and 5.
            for (std::size_t k = 0; k < free.size(); ++k)
                put(list.data() + 4 * k, free[k] + 1);
            record(list);
        }
        for (std::size_t f = 0; f < frames.size(); ++f) {
            if (m_layout.cell) {
                QByteArray cell(48, '\0');
                const double sides[6] = {90, 90, 90, 90, 90, 90};
                for (int k = 0; k < 6; ++k) {
                    std::uint64_t bits;
                    std::memcpy(&bits, &sides[k], 8);
                    if (m_layout.big)
                        qToBigEndian(bits, cell.data() + 8 * k);
                    else
                        qToLittleEndian(bits, cell.data() + 8 * k);
                }
                record(cell);
            }
            // Later frames leave the fixed atoms out: with 2 of 5 fixed, blocks shrink from 20
            // bytes to 12.
            const bool all = f == 0 || m_layout.fixed.empty();
            for (int d = 0; d < 3; ++d) {
                QByteArray values;
                for (int a = 0; a < atoms; ++a) {
                    if (!all && std::find(free.begin(), free.end(), a) == free.end())
                        continue;
                    // The float's bits travel as an integer, so put() can swap them without
                    // changing the value.
                    std::uint32_t bits;
                    std::memcpy(&bits, &frames[f][std::size_t(3 * a + d)], 4);
                    char word[4];
                    put(word, std::int32_t(bits));
                    values.append(word, 4);
                }
                record(values);
            }
        }
        return m_out;
    }

private:
    void put(char* at, std::int32_t v) const
    {
        if (m_layout.big)
            qToBigEndian(v, at);
        else
            qToLittleEndian(v, at);
    }

    void record(const QByteArray& body)
    {
        char mark[4];
        put(mark, std::int32_t(body.size()));
        m_out.append(mark, 4).append(body).append(mark, 4);
    }

    DcdLayout m_layout;
    QByteArray m_out;
};
