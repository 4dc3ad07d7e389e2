#pragma once

// The vertices of a series' polyline: every vertex, or per pixel column only
// the first, lowest, highest and last, which a 1-pixel aliased pen draws to
// the same pixels at a cost bound by the plot's width.

#include "chartscale.h"

#include <QColor>
#include <QImage>
#include <QPolygon>
#include <QRect>
#include <QVector>

#include <functional>

class QPainter;

class ChartOverloads;
class MinMaxPyramid;

struct PolylineGeometry {
    int left = 0;        // pixel column of view slot 0
    double xStep = 0.0;  // pixels per view slot
    double baseY = 0.0;  // pixel row of the value origin
    double yScale = 0.0; // pixels per value unit
    // The value at row baseY: 0, or for a value range narrow beside its distance from 0 its
    // upper end, so that rows are reckoned from near the values and keep their precision.
    // (A range as wide as its distance from 0 or wider keeps 0: value - origin then never
    // overflows where the row it gives is not beyond every pixel anyway.)
    double origin = 0.0;

    // The view slot that slot 0 of a call stands for: slot k lies where view slot
    // firstSlot + k does.
    int firstSlot = 0;

    int x(int k) const { return ChartScale::truncate((k + firstSlot) * xStep + left); }
    int y(double value) const { return ChartScale::truncate(baseY - yScale * (value - origin)); }
};

// Appends the vertex of every view slot 0 .. count - 1, slot k showing the
// value at index first + k.
void appendAllVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                       const PolylineGeometry &g);

// Appends, per pixel column, the column's first vertex, its highest and lowest
// vertex in index order, and its last vertex, dropping repeats of the
// previous vertex. Columns with a single vertex cost one step. out is one
// polyline: what it held before is thinned with the new vertices.
void appendColumnVertices(QPolygon &out, const MinMaxPyramid &values, int first, int count,
                          const PolylineGeometry &g);

// The polyline of view slots 0 .. count - 1 (slot k showing the value at index first + k) in
// pieces where overloads break it: two readings with only overloads between them are joined
// where they lie in one pixel column (the line stays inside it) and apart otherwise, so the
// line never runs to an overload. Each piece is built by appendAllVertices() when allVertices
// is set, by appendColumnVertices() otherwise. Without overloads one piece holds every slot;
// the pieces are no more than the columns, and each costs a few searches besides its vertices.
QVector<QPolygon> linePieces(const MinMaxPyramid &values, const ChartOverloads &overloads,
                             int first, int count, const PolylineGeometry &g, bool allVertices);

// The pixel columns that hold an overload above the range (above) and below it (below), each
// column once, left to right.
struct OverloadColumns {
    QVector<int> above;
    QVector<int> below;
    bool isEmpty() const { return above.isEmpty() && below.isEmpty(); }
};
// Those of view slots 0 .. count - 1 (slot k the reading first + k), at a cost bound by the
// columns, not by the overloads.
OverloadColumns overloadColumns(const ChartOverloads &overloads, int first, int count,
                                const PolylineGeometry &g);

// Draws the marks of overloads in plot: at the top edge for those above the range, at the
// bottom edge for those below it, filled arrowheads pointing out of the plot in the pen's
// colour; marks that would overlap merge into one.
void drawOverloadMarks(QPainter &painter, const OverloadColumns &columns, const QRect &plot,
                       const QColor &color);
// How far a mark reaches into the plot, and to either side of its column.
constexpr int overloadMarkSize = 5;

// Draws the pieces of a line as drawPolylineQuickly() draws each; a piece of a single vertex
// as a point, where dotSingles asks for it (a reading between two overloads).
void drawPieces(QPainter &painter, const QVector<QPolygon> &pieces, bool quickly, bool dotSingles);

// Removes the inner vertices that change no pixel of the polyline drawn with a
// 1-pixel aliased pen: a repeat of the vertex before it, and a vertex on a
// vertical run strictly between its neighbours. The runs of equal vertices at
// either end, and the first two and last two vertices, stay as they are, since
// the stroker's start and end depend on them.
void dropInvisibleVertices(QPolygon &polyline);

// Draws polyline with the painter's pen exactly as painter.drawPolyline(polyline) does, for
// the series' opaque aliased 1-pixel pen, at a fraction of the cost where the polyline runs
// up and down its pixel columns: the stroker sets such a column pixel by pixel, several times
// over. The inside of each long vertical segment is filled as a rectangle instead; the rest
// is stroked as one path of pieces that keep two rows of every cut segment at either end, so
// that every decision the stroker takes at a vertex, which depends only on the segment that
// arrives there, stays the same. Any other pen is stroked as it is. Returns the number of
// filled runs (0: stroked as it is).
int drawPolylineQuickly(QPainter &painter, const QPolygon &polyline);

// A copy of picture with paint() applied, exactly as painting on a copy would
// give, for paint() with opaque pens and no antialiasing (as the series'
// polylines are drawn). For a Format_RGB32 picture the painting goes to the
// same bits seen as Format_ARGB32_Premultiplied, where Qt's aliased 1-pixel
// stroker fills the pixels without converting each one to and from
// premultiplied form; picture itself stays as it was.
QImage paintedCopy(const QImage &picture, const std::function<void(QPainter &)> &paint);
