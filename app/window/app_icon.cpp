#include "window/app_icon.h"

#include <glimm/board_colours.h>

#include <QPainter>

namespace glimm::app {
namespace {

// The letter, one string per cell row.
constexpr std::array<const char*, 6> Letter{
    ".####.", "#....#", "#.....", "#..###", "#....#", ".####.",
};
constexpr int LetterCells = 6;
// One empty cell of board around the letter.
constexpr int BoardCells = LetterCells + 2;

constexpr QRgb Frame = 0xFF2F3D48;

} // namespace

QImage DrawAppIcon(int size)
{
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    const int cell = std::max(1, size / BoardCells);
    const int board = cell * BoardCells;
    const int offset = (size - board) / 2;

    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = size / 8.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(Frame));
    painter.drawRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setBrush(QColor::fromRgb(BoardGrey));
    const qreal inset = std::max(1.0, size / 32.0);
    painter.drawRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset),
                            radius - inset, radius - inset);

    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int row = 0; row < LetterCells; ++row) {
        for (int column = 0; column < LetterCells; ++column) {
            if (Letter[row][column] == '#') {
                painter.fillRect(offset + (column + 1) * cell, offset + (row + 1) * cell, cell,
                                 cell, QColor::fromRgb(BoardWhite));
            }
        }
    }
    return icon;
}

QIcon AppIcon()
{
    QIcon icon;
    for (const int size : IconSizes) {
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    }
    return icon;
}

} // namespace glimm::app
