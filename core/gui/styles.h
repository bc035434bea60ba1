// Visual styles: the light style the program started with and a dark style (Fusion with a dark
// palette), the choice between them after the system's colour mode, and the colours that owner-
// drawn controls take from the active style. GUI thread only.
//
// Styles are known by name. The light style is the start style: the widget style and palette
// that were active when a routine of this unit first ran, named after the widget style (such as
// "Fusion"). The dark style carries the name the program gives it with SetDarkStyleName.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <cstdint>

// ---- Colours --------------------------------------------------------------------------------

// A colour in the class library's form: 0x00BBGGRR, or a system colour (clSystemColor with the
// index of a system colour in the low byte), which stands for a colour of the active palette.
using TColor = uint32_t;

inline constexpr TColor clSystemColor = 0xFF000000;
inline constexpr TColor clScrollBar = clSystemColor | 0;
inline constexpr TColor clBackground = clSystemColor | 1;
inline constexpr TColor clActiveCaption = clSystemColor | 2;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clMenu = clSystemColor | 4;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clMenuText = clSystemColor | 7;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clCaptionText = clSystemColor | 9;
inline constexpr TColor clActiveBorder = clSystemColor | 10;
inline constexpr TColor clInactiveBorder = clSystemColor | 11;
inline constexpr TColor clAppWorkSpace = clSystemColor | 12;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;
inline constexpr TColor cl3DLight = clSystemColor | 22;
inline constexpr TColor clInfoText = clSystemColor | 23;
inline constexpr TColor clInfoBk = clSystemColor | 24;
inline constexpr TColor clHotLight = clSystemColor | 26;
inline constexpr TColor clGradientActiveCaption = clSystemColor | 27;
inline constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
inline constexpr TColor clMenuHighlight = clSystemColor | 29;
inline constexpr TColor clMenuBar = clSystemColor | 30;

// True for a system colour (any value of 0x1000000 or more).
inline bool IsSystemColor(TColor Color) { return Color >= 0x1000000; }

// The colour to paint with: a plain colour as it is; a system colour from the application's
// active palette (black for an index without a counterpart).
QColor TColorToQColor(TColor Color);
// The plain colour of an opaque QColor.
TColor QColorToTColor(const QColor &Color);

// 0 for equal values; 255 when exactly one of them is a system colour; else the square root of
// the mean of the squared differences of the red, green and blue bytes, rounded (halves to even).
int ColorDistance(TColor A, TColor B);

// ---- Style elements -------------------------------------------------------------------------

// Background colours of the style's controls.
enum TStyleColor {
  scBorder,
  scButtonDisabled,
  scButtonFocused,
  scButtonHot,
  scButtonNormal,
  scButtonPressed,
  scComboBox,
  scComboBoxDisabled,
  scEdit,
  scEditDisabled,
  scGenericBackground,
  scGrid,
  scHintGradientBase,
  scListBox,
  scListBoxDisabled,
  scListView,
  scPanel,
  scPanelDisabled,
  scSplitter,
  scToolBar,
  scTreeView,
  scWindow,
};

// Text colours of the style's controls.
enum TStyleFont {
  sfButtonTextDisabled,
  sfButtonTextNormal,
  sfCheckBoxTextDisabled,
  sfCheckBoxTextNormal,
  sfComboBoxItemDisabled,
  sfComboBoxItemNormal,
  sfComboBoxItemSelected,
  sfEditBoxTextDisabled,
  sfEditBoxTextNormal,
  sfEditBoxTextSelected,
  sfGridItemNormal,
  sfGridItemSelected,
  sfGroupBoxTextDisabled,
  sfGroupBoxTextNormal,
  sfHeaderSectionTextNormal,
  sfListItemTextDisabled,
  sfListItemTextNormal,
  sfListItemTextSelected,
  sfMenuItemTextDisabled,
  sfMenuItemTextNormal,
  sfMenuItemTextSelected,
  sfPanelTextDisabled,
  sfPanelTextNormal,
  sfStatusPanelTextNormal,
  sfTreeItemTextDisabled,
  sfTreeItemTextNormal,
  sfTreeItemTextSelected,
  sfWindowTextDisabled,
  sfWindowTextNormal,
};

// Default while the start style is active; else the active style's colour of the element.
TColor GetStyledColor(TStyleColor Element, TColor Default);
// Likewise with the style's text colours.
TColor GetStyledFontColor(TStyleFont Element, TColor Default);
// The colour itself while the start style is active; else a system colour becomes the active
// style's colour for it (a plain colour stays as it is).
TColor GetStyledSystemColor(TColor Color);

// ---- Styles ---------------------------------------------------------------------------------

// The name of the style that was active at start, and of the active style.
QString StartStyleName();
QString ActiveStyleName();
// The name of the widget style that draws the windows: the application style's own, or for the
// dark style that of the style it is built on ("fusion").
QString WidgetStyleName();
// True while a style other than the start style is active (the dark style).
bool IsCustomStyleActive();

// Light style := the start style; dark style := Name.
void SetDarkStyleName(const QString &Name);
// Switches to the dark or the light style unless it is already active (names compared without
// regard to case). A switch that fails is reported on the error output and leaves the active
// style; the result is true when the chosen style is active afterwards.
bool ApplyDarkMode(bool Dark);
// ApplyDarkMode(IsSystemDarkMode()).
bool ApplySystemColorMode();

// True when the desktop asks applications for dark colours: the "color-scheme" setting of the
// "org.freedesktop.appearance" namespace of the desktop portal (org.freedesktop.portal.Settings,
// ReadOne, or Read on older portals) is 1 ("prefer dark"). False for any other value, and when
// there is no portal, no such setting or no answer within the time-out.
bool IsSystemDarkMode();

// The bus of the desktop portal: a D-Bus address, or empty text for the session bus (the
// default). Tests point it at a private bus.
void SetPortalBusAddress(const QString &Address);
// How long IsSystemDarkMode waits for the portal, in milliseconds (default 2000).
void SetPortalTimeout(int Milliseconds);

// The palette of the dark style.
QPalette DarkPalette();
