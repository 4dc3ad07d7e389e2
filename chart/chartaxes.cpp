/*
 * Compares every field, so a picture counts as unchanged only when its size, plot area, font,
 * grid, labels, right axis and legend all match.
 */
#include "chartaxes.h"

bool ChartAxes::operator==(const ChartAxes &other) const
{
    return size == other.size && plotRect == other.plotRect && font == other.font &&
           gridX == other.gridX && gridY == other.gridY && timeTexts == other.timeTexts &&
           timeLeft == other.timeLeft && valueTexts == other.valueTexts &&
           rightGridY == other.rightGridY && rightTexts == other.rightTexts &&
           rightColor == other.rightColor && legendTexts == other.legendTexts &&
           legendColors == other.legendColors;
}
