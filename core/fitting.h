// Fitting a window into a work area and a text into a width, without widgets: the caller passes
// the work area, its pixels per inch and a function that measures text.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

// The top-left corner that keeps a window of Rect's size inside WorkArea with a margin of 50
// pixels scaled by PixelsPerInch / 96: beyond the right edge X := right - width - margin, else
// Rect's left; then, when X is not right of the left edge, X := left + margin. The same
// vertically with bottom, height and top. The restore program passes its monitor's work area
// and pixels per inch (core/gui/windowutils.h).
QPoint FitRectIntoWorkArea(const QRect &WorkArea, int PixelsPerInch, const QRect &Rect);

// The width in pixels of a text as it would be drawn (for a widget: its QFontMetrics'
// horizontalAdvance).
using TTextWidthFunc = std::function<int(const QString &Text)>;
// Text when it has at most 3 characters. Otherwise: when the first 3 characters with "..." are
// at least MaxWidth wide, that short form; else, when Text is wider than MaxWidth, Text cut at
// its end until it fits MaxWidth with "...", and "..." appended; else Text unchanged.
QString ShortenTextToWidth(const QString &Text, const TTextWidthFunc &TextWidth, int MaxWidth);
