// Routines every window uses: placing forms inside the work area of their screen, screen
// positions of controls for pop-ups, text metrics, rescaling glyphs, image lists and owner-drawn
// combo boxes after a DPI change, tab stops for screen readers, and the log-off, shut-down and
// restart actions. GUI thread only.
//
// Positions are in desktop coordinates (Qt's device-independent pixels). A form's left, top,
// width and height are those of its frame (frameGeometry), as far as the window system has told
// Qt about the frame.
//
// High DPI: Qt scales every window by the screen's device pixel ratio. The pixels per inch these
// routines work with is what remains after that: the screen's logical DPI as Qt reports it (96
// when Qt's own scaling covers the whole factor), so scaling with it never scales twice.
#pragma once

#include "core/gui/placement.h"

#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QAbstractButton;
class QLabel;
class QScreen;
class QWidget;
class TImageList;

// ---- Screens and the main form --------------------------------------------------------------

// The pixels per inch of a screen (the primary screen for nullptr; 96 without any screen).
int ScreenPixelsPerInch(const QScreen *Screen);
// The pixels per inch of the screen that shows Form.
int FormPixelsPerInch(const QWidget *Form);
// Every screen with its geometry, work area and pixels per inch, the primary screen first.
QList<TScreenArea> ScreenAreas();

// The program's main form, on which PlaceForm centres dialogs (nullptr: none). Kept as a guarded
// pointer: a destroyed main form counts as none.
void SetMainForm(QWidget *Form);
QWidget *MainForm();

// ---- Placement ------------------------------------------------------------------------------

// Moves the rectangle (X, Y, Width, Height) into the work area of the screen nearest to (X, Y),
// keeping margins of 20 pixels (30 at the bottom) scaled to that screen (FitRectIntoWorkArea).
void FitIntoWorkArea(int &X, int &Y, int Width, int Height);
// FitIntoWorkArea on the form's frame, then moves the form there. Dialogs call it when shown.
void AdjustFormPosition(QWidget *Form);
// The place of a main window that its settings file keeps: the top-left corner of its client
// area. The frame differs between window managers and is not known before the window is shown:
// a place taken with the frame and given back without it would move the window at each start.
QPoint StoredWindowPlace(const QWidget *Window);
// Gives Window the place StoredWindowPlace took (its client area's top-left corner), keeping its
// size; before and after the window is shown alike.
void RestoreWindowPlace(QWidget *Window, QPoint Place);
// Places a form (see FormPlacement): (-1, 0) centres it on the screen (the screen of the active
// window, else of the main form, else the primary screen); any other point with a negative
// coordinate centres it on the main form (visible and not the form itself), else like (-1, 0);
// otherwise its top-left corner goes to Pos (moved up by its height when Above is set) and it is
// fitted into the work area. A form that was never resized gets its natural size first.
void PlaceForm(QWidget *Form, QPoint Pos, bool Above = false);

// Value × the pixels per inch of Form's screen / 96 (MulDiv).
int ScaleForForm(int Value, const QWidget *Form);
// Value × the pixels per inch of Monitor / 96 (MulDiv); the primary screen for nullptr.
int ScaleForMonitor(int Value, const QScreen *Monitor);
// The same as ScaleForForm: Value × the pixels per inch of Form's screen / 96 (MulDiv), the
// primary screen for nullptr. The forms of the later programs scale their distances with it.
int ScaleToFormDpi(int Value, const QWidget *Form);
// Both coordinates of P scaled by ScaleForForm (offsets at which small windows are shown).
QPoint ScalePointForForm(QPoint P, const QWidget *Form);
QPoint ScalePointForForm(int X, int Y, const QWidget *Form);

// The mouse cursor's position, and that position plus Offset.
QPoint GetCursorPosition();
QPoint GetCursorPosOffset(QPoint Offset);

// A corner of Control in desktop coordinates plus Offset: (left, top), (left, top + height),
// (left + width, top), (left + width, top + height). A control inside a parent is mapped through
// the parent; a window's frame position is taken as it is. Used to open pop-up lists and menus
// next to buttons.
QPoint TopLeftPos(const QWidget *Control, QPoint Offset = QPoint());
QPoint BottomLeftPos(const QWidget *Control, QPoint Offset = QPoint());
QPoint BottomLeftPos(const QWidget *Control, int X, int Y);
QPoint TopRightPos(const QWidget *Control, QPoint Offset = QPoint());
QPoint TopRightPos(const QWidget *Control, int X, int Y);
QPoint BottomRightPos(const QWidget *Control, QPoint Offset = QPoint());

// Sizes Form's client area so that Button (a control on it) ends Margin pixels before its right
// and bottom edges.
void FitClientToButton(QWidget *Form, const QWidget *Button, int Margin);

// ---- Text metrics ---------------------------------------------------------------------------
// Lines are separated by CR LF; a lone LF or CR counts as a line break too.

// The number of line breaks plus 1.
int CountLines(const QString &Text);
// The width of the widest line with the metrics of a canvas (a painter's fontMetrics()).
int GetMaxLineWidth(const QString &Text, const QFontMetrics &Canvas);
// The width of Text (one line) in Font.
int GetTextWidth(const QString &Text, const QFont &Font);
// The width of the widest line of Text in Font.
int GetMaxTextWidth(const QString &Text, const QFont &Font);
// The width of the widest entry in Font; 0 for an empty list.
int GetMaxStringsWidth(const QStringList &Strings, const QFont &Font);
// The widest line's width, and the number of lines × the height of "X" in Font.
QSize GetTextExtent(const QString &Text, const QFont &Font);
// FileName shortened to fit MaxWidth pixels in Metrics: leading folders give way to "..." one
// by one ("/home/ann/docs/a.txt", "/.../ann/docs/a.txt", "/.../docs/a.txt", "/.../a.txt",
// ".../a.txt"); when even that is too wide, the name alone. A text that fits, or that has no
// folder part, comes back unchanged.
QString MinimizeName(const QString &FileName, const QFontMetrics &Metrics, int MaxWidth);

// ---- Scaling after a change of pixels per inch ----------------------------------------------

// From a step of 120 percent on (IsGlyphScaleStep): every push or tool button below Parent (all
// levels) that shows an icon gets its icon size scaled by NewDpi / OldDpi; an icon that has no
// image of the new size is replaced by a copy stretched to it. Smaller steps and decreases change
// nothing.
void ScaleButtonGlyphs(QWidget *Parent, int OldDpi, int NewDpi);
// From a step of 120 percent on: the list takes the scaled image size and every image is
// stretched to it, in the same order. A failure while redrawing ends the redraw and leaves the
// list with the images done so far.
void ScaleImageList(TImageList &List, int OldDpi, int NewDpi);
// From a step of 120 percent on: the picture Image shows is redrawn at the label's current size
// (its background filled with the label's window colour, the old picture stretched over it).
// Smaller steps, decreases and a label without a picture change nothing.
void ScaleImage(QLabel *Image, int OldPpi, int NewPpi);
// Whenever OldDpi and NewDpi differ (both positive): every TOwnerDrawComboBox below Parent (all
// levels) gets its item height scaled by NewDpi / OldDpi.
void ScaleOwnerDrawCombos(QWidget *Parent, int OldDpi, int NewDpi);

// ---- Other window routines ------------------------------------------------------------------

// Sets a tool button down and runs its click handling: a checkable button becomes checked and
// reports a click without toggling back; any other button is clicked.
void ClickSpeedButton(QAbstractButton *Button);
// Sets the tab stop of every static text and read-only edit below Parent (all levels) to On, so
// that a screen reader reaches them with the tab key. Static texts are labels with text that are
// no buddy captions of another control (those are read with their control); read-only edits are
// read-only line edits, text edits, plain-text edits and spin boxes. Clicking keeps focusing an
// edit either way.
void SetReadOnlyTabStops(QWidget *Parent, bool On);
// Sets the hint display of every control below Parent (all levels; Parent itself keeps its
// own): with Show false a control shows no tool tip when the mouse rests on it, with Show true
// it shows its tool tip again. The hint texts stay, so F11 (InstallHintKey) still shows them.
// Controls added below Parent later show their tips as usual.
void SetShowHints(QWidget *Parent, bool Show);
// False when SetShowHints turned the hint display of Control off; true otherwise.
bool ShowsHint(const QWidget *Control);
// The form's client width := the right edge of Button (in the form's coordinates) + Margin.
void FitClientWidthToButton(QWidget *Form, const QWidget *Button, int Margin);

// ---- Log off, shut down, restart ------------------------------------------------------------

// Asks the user a question with Yes and No and gives the modal result: 6 for Yes, anything else
// (7 No, 2 when the box was closed or Escape pressed) for no.
using TShutdownConfirmation = std::function<int(const QString &Prompt)>;
// Sets the question box of ExitWindowsPrompted and InitiateShutdown; the message dialogs set it
// at start-up. Without one, a question cannot be asked and the action is not taken.
void SetShutdownConfirmation(TShutdownConfirmation Confirm);

// With a non-empty Prompt the user is asked first, and only the answer Yes (modal result 6)
// goes on; without a question box nothing happens. Then the session manager is asked to carry
// out ExitWindowsEx(Flags, Reason) (platform::ExitWindows: log off, shut down or restart). True
// when it accepted the request.
bool ExitWindowsPrompted(const QString &Prompt, uint32_t Flags, uint32_t Reason);
// The same question, then a shutdown of the local computer without delay, applications forced
// closed, restarting when Restart is set (platform::InitiateSystemShutdown). True when the
// session manager accepted the request.
bool InitiateShutdown(const QString &Prompt, bool Restart, uint32_t Reason);
