// Window placement arithmetic: where a form goes on the screens, and the factors of DPI scaling.
// Pure functions of screen geometry; the widget routines of windowutils.h gather the geometry from
// the screens and call these.
//
// Rectangles are Qt rectangles; where the routines speak of a right or bottom edge they mean the
// first pixel outside (x + width, y + height), as the class library's rectangles do.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Number × Numerator / Denominator with a 64-bit intermediate, rounded to the nearest integer
// with halves away from zero; -1 when Denominator is 0 or the result does not fit in an int.
int MulDiv(int Number, int Numerator, int Denominator);

// What the placement needs to know of one screen.
struct TScreenArea {
  QRect Geometry;         // the whole screen in desktop coordinates
  QRect WorkArea;         // the part not taken by panels and docks
  int PixelsPerInch = 96; // see ScreenPixelsPerInch in windowutils.h
};

// Margins kept from the edges of a work area, in pixels at 96 pixels per inch.
inline constexpr int WorkAreaMargin = 20;        // left, right and top edges
inline constexpr int WorkAreaBottomMargin = 30;  // bottom edge

// The index of the screen that contains P, else of the screen nearest to P (the first of equally
// near ones); -1 for an empty list.
int NearestScreenIndex(const QList<TScreenArea> &Screens, QPoint P);

// The top-left corner that keeps a rectangle of Size at TopLeft inside WorkArea, the margins
// scaled by PixelsPerInch / 96:
//   beyond the right edge   -> x := right - width - margin
//   then left of the left   -> x := left + margin   (a wide rectangle keeps its left edge visible)
//   below the bottom edge   -> y := bottom - height - bottom margin
//   then above the top      -> y := top + margin
QPoint FitRectIntoWorkArea(QPoint TopLeft, QSize Size, const QRect &WorkArea, int PixelsPerInch);

// The same on the work area of the screen nearest to TopLeft; unchanged without screens.
QPoint FitIntoScreens(QPoint TopLeft, QSize Size, const QList<TScreenArea> &Screens);

// The top-left corner that centres Size on Area (halves rounded towards zero).
QPoint CentredTopLeft(const QRect &Area, QSize Size);

// How PlaceForm reads its point.
enum class TPlacementKind {
  ScreenCentre,    // (-1, 0)
  MainFormCentre,  // any other point with a negative coordinate (DefaultPos is (-1, -1))
  AtPoint,         // the form's top-left corner goes to the point
};
TPlacementKind PlacementKind(QPoint Pos);

// The top-left corner PlaceForm gives a form of FormSize:
//   ScreenCentre    centred on CentreArea (the work area of the screen to centre on);
//   MainFormCentre  centred on MainForm, or like ScreenCentre when there is no main form;
//   AtPoint         at Pos, moved up by the form's height when Above is set, then fitted into
//                   the work area of the nearest screen (FitIntoScreens).
// A centred form is kept right of and below the top-left corner of the desktop (all screens).
QPoint FormPlacement(QPoint Pos, bool Above, QSize FormSize, const QList<TScreenArea> &Screens,
                     const QRect &CentreArea, const std::optional<QRect> &MainForm);

// DPI steps of glyphs and image lists: true when 100 × NewDpi / OldDpi (MulDiv) is at least 120.
bool IsGlyphScaleStep(int OldDpi, int NewDpi);

// Size scaled by NewDpi / OldDpi, each side with MulDiv.
QSize ScaleSizeForDpi(QSize Size, int OldDpi, int NewDpi);
