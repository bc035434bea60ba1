#include "core/gui/styles.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtGlobal>

#include <array>
#include <cmath>
#include <iterator>

namespace {

// ---- Style state ----------------------------------------------------------------------------

struct TStyleState {
  bool Initialised = false;
  QString StartName;      // the widget style's name at start
  QPalette StartPalette;  // the application palette at start
  QString LightName;
  QString DarkName;
  QString ActiveName;
};

TStyleState &Styles()
{
  static TStyleState state;
  if (!state.Initialised) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
      QStyle *style = QApplication::style();
      state.StartName = style->name();
      if (state.StartName.isEmpty())
        state.StartName = QString::fromLatin1(style->metaObject()->className());
      state.StartPalette = QApplication::palette();
      state.LightName = state.DarkName = state.ActiveName = state.StartName;
      state.Initialised = true;
    }
  }
  return state;
}

// The widget style under which the dark palette is used.
const QString kDarkWidgetStyle = QStringLiteral("Fusion");

// ---- The dark style -------------------------------------------------------------------------

// Pixels less saturated than this (of 255, HSL) count as grey.
constexpr int kGreySaturation = 64;

// True for a colour of the dark half (a dark window or button).
bool IsDarkColor(const QColor &Color) { return Color.lightness() < 128; }

// Whether Image is a glyph drawn for a light ground: its visible pixels are grey on the whole and
// hardly lighter than Ground.
bool IsDarkGlyph(const QImage &Image, const QColor &Ground)
{
  constexpr int kVisibleAlpha = 128;
  constexpr int kLighterThanGround = 48;
  qint64 count = 0, lightness = 0, saturation = 0;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x) {
      const QColor color = Image.pixelColor(x, y);
      if (color.alpha() < kVisibleAlpha)
        continue;
      ++count;
      lightness += color.lightness();
      saturation += color.hslSaturation();
    }
  return count > 0 && saturation / count < kGreySaturation &&
         lightness / count < Ground.lightness() + kLighterThanGround;
}

// Icon as it is, or, when it is a dark glyph on the dark Ground at Size, with the lightness of
// its grey pixels turned round (black becomes white; coloured pixels stay).
QIcon ReadableIcon(const QIcon &Icon, const QSize &Size, qreal PixelRatio, const QColor &Ground)
{
  if (Icon.isNull() || !IsDarkColor(Ground))
    return Icon;
  QIcon readable;
  for (const QIcon::State state : {QIcon::Off, QIcon::On}) {
    QImage image = Icon.pixmap(Size, PixelRatio, QIcon::Normal, state)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || !IsDarkGlyph(image, Ground))
      return Icon;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor color = image.pixelColor(x, y);
        if (color.alpha() == 0 || color.hslSaturation() >= kGreySaturation)
          continue;
        image.setPixelColor(x, y,
                            QColor::fromHsl(color.hslHue(), color.hslSaturation(),
                                            255 - color.lightness(), color.alpha()));
      }
    const QPixmap pixmap = QPixmap::fromImage(image);
    readable.addPixmap(pixmap, QIcon::Normal, state);
    readable.addPixmap(pixmap, QIcon::Active, state);
  }
  return readable;
}

// Fusion with two corrections for a dark palette. Fusion draws the edges of check boxes and
// radio buttons in a darker shade of the window colour, which vanishes on a dark window: the
// indicators are drawn as if on a window of the text colour, so their edges come out light.
// Icons made for a light ground (black glyphs of the common icon sets) are drawn light on dark
// buttons, whenever the button was given its icon.
class TDarkStyle : public QProxyStyle {
 public:
  explicit TDarkStyle(QStyle *Fusion) : QProxyStyle(Fusion) {}

  void drawPrimitive(PrimitiveElement Element, const QStyleOption *Option, QPainter *Painter,
                     const QWidget *Widget) const override
  {
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(Option);
    if (button && (Element == PE_IndicatorCheckBox || Element == PE_IndicatorRadioButton) &&
        IsDarkColor(button->palette.color(QPalette::Window))) {
      QStyleOptionButton lit(*button);
      lit.palette.setColor(QPalette::Window, button->palette.color(QPalette::WindowText));
      QProxyStyle::drawPrimitive(Element, &lit, Painter, Widget);
      return;
    }
    QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
  }

  void drawControl(ControlElement Element, const QStyleOption *Option, QPainter *Painter,
                   const QWidget *Widget) const override
  {
    if (Element == CE_PushButtonLabel) {
      if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(Option))
        return DrawLabel(Element, *button, Painter, Widget);
    } else if (Element == CE_ToolButtonLabel) {
      if (const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(Option))
        return DrawLabel(Element, *button, Painter, Widget);
    }
    QProxyStyle::drawControl(Element, Option, Painter, Widget);
  }

 private:
  // Draws a button's label with its icon made readable on the button's colour.
  template <typename TButtonOption>
  void DrawLabel(ControlElement Element, const TButtonOption &Option, QPainter *Painter,
                 const QWidget *Widget) const
  {
    const qreal ratio = Painter->device() ? Painter->device()->devicePixelRatioF() : 1.0;
    TButtonOption readable(Option);
    readable.icon =
        ReadableIcon(Option.icon, Option.iconSize, ratio, Option.palette.color(QPalette::Button));
    QProxyStyle::drawControl(Element, &readable, Painter, Widget);
  }
};

bool SameName(const QString &A, const QString &B)
{
  return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Makes the named style active: the start style with its palette, or the dark style.
bool SwitchStyle(TStyleState &State, const QString &Name)
{
  const bool light = SameName(Name, State.StartName);
  QStyle *style = QStyleFactory::create(light ? State.StartName : kDarkWidgetStyle);
  if (!style) {
    qWarning("Cannot switch to the style \"%s\": the widget style is not available",
             qUtf8Printable(Name));
    return false;
  }
  QApplication::setStyle(light ? style : new TDarkStyle(style));
  QApplication::setPalette(light ? State.StartPalette : DarkPalette());
  State.ActiveName = Name;
  return true;
}

// ---- Colours of the active palette ----------------------------------------------------------

struct TPaletteColor {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

constexpr QPalette::ColorGroup kNormal = QPalette::Active;
constexpr QPalette::ColorGroup kDisabled = QPalette::Disabled;

// System colour index -> palette colour. The roles follow how the platform themes fill a palette
// from the system colours (button shadow = Dark, 3D light = Midlight, info = tool tip, ...).
constexpr TPaletteColor kSystemColors[] = {
    {kNormal, QPalette::Button},           // 0 scroll bar
    {kNormal, QPalette::Window},           // 1 desktop background
    {kNormal, QPalette::Highlight},        // 2 active caption
    {kNormal, QPalette::Mid},              // 3 inactive caption
    {kNormal, QPalette::Window},           // 4 menu
    {kNormal, QPalette::Base},             // 5 window
    {kNormal, QPalette::Shadow},           // 6 window frame
    {kNormal, QPalette::WindowText},       // 7 menu text
    {kNormal, QPalette::Text},             // 8 window text
    {kNormal, QPalette::HighlightedText},  // 9 caption text
    {kNormal, QPalette::Window},           // 10 active border
    {kNormal, QPalette::Window},           // 11 inactive border
    {kNormal, QPalette::Dark},             // 12 application work space
    {kNormal, QPalette::Highlight},        // 13 highlight
    {kNormal, QPalette::HighlightedText},  // 14 highlight text
    {kNormal, QPalette::Button},           // 15 button face
    {kNormal, QPalette::Dark},             // 16 button shadow
    {kDisabled, QPalette::Text},           // 17 grey text
    {kNormal, QPalette::ButtonText},       // 18 button text
    {kNormal, QPalette::WindowText},       // 19 inactive caption text
    {kNormal, QPalette::Light},            // 20 button highlight
    {kNormal, QPalette::Shadow},           // 21 3D dark shadow
    {kNormal, QPalette::Midlight},         // 22 3D light
    {kNormal, QPalette::ToolTipText},      // 23 info text
    {kNormal, QPalette::ToolTipBase},      // 24 info background
    {kNormal, QPalette::NoRole},           // 25 (unused)
    {kNormal, QPalette::Link},             // 26 hot light
    {kNormal, QPalette::Highlight},        // 27 gradient active caption
    {kNormal, QPalette::Mid},              // 28 gradient inactive caption
    {kNormal, QPalette::Highlight},        // 29 menu highlight
    {kNormal, QPalette::Window},           // 30 menu bar
};

constexpr TPaletteColor kStyleColors[] = {
    {kNormal, QPalette::Mid},            // scBorder
    {kDisabled, QPalette::Button},       // scButtonDisabled
    {kNormal, QPalette::Button},         // scButtonFocused
    {kNormal, QPalette::Midlight},       // scButtonHot
    {kNormal, QPalette::Button},         // scButtonNormal
    {kNormal, QPalette::Mid},            // scButtonPressed
    {kNormal, QPalette::Base},           // scComboBox
    {kDisabled, QPalette::Base},         // scComboBoxDisabled
    {kNormal, QPalette::Base},           // scEdit
    {kDisabled, QPalette::Base},         // scEditDisabled
    {kNormal, QPalette::Window},         // scGenericBackground
    {kNormal, QPalette::Base},           // scGrid
    {kNormal, QPalette::ToolTipBase},    // scHintGradientBase
    {kNormal, QPalette::Base},           // scListBox
    {kDisabled, QPalette::Base},         // scListBoxDisabled
    {kNormal, QPalette::Base},           // scListView
    {kNormal, QPalette::Window},         // scPanel
    {kDisabled, QPalette::Window},       // scPanelDisabled
    {kNormal, QPalette::Window},         // scSplitter
    {kNormal, QPalette::Button},         // scToolBar
    {kNormal, QPalette::Base},           // scTreeView
    {kNormal, QPalette::Window},         // scWindow
};
static_assert(std::size(kStyleColors) == scWindow + 1);

constexpr TPaletteColor kStyleFonts[] = {
    {kDisabled, QPalette::ButtonText},     // sfButtonTextDisabled
    {kNormal, QPalette::ButtonText},       // sfButtonTextNormal
    {kDisabled, QPalette::WindowText},     // sfCheckBoxTextDisabled
    {kNormal, QPalette::WindowText},       // sfCheckBoxTextNormal
    {kDisabled, QPalette::Text},           // sfComboBoxItemDisabled
    {kNormal, QPalette::Text},             // sfComboBoxItemNormal
    {kNormal, QPalette::HighlightedText},  // sfComboBoxItemSelected
    {kDisabled, QPalette::Text},           // sfEditBoxTextDisabled
    {kNormal, QPalette::Text},             // sfEditBoxTextNormal
    {kNormal, QPalette::HighlightedText},  // sfEditBoxTextSelected
    {kNormal, QPalette::Text},             // sfGridItemNormal
    {kNormal, QPalette::HighlightedText},  // sfGridItemSelected
    {kDisabled, QPalette::WindowText},     // sfGroupBoxTextDisabled
    {kNormal, QPalette::WindowText},       // sfGroupBoxTextNormal
    {kNormal, QPalette::ButtonText},       // sfHeaderSectionTextNormal
    {kDisabled, QPalette::Text},           // sfListItemTextDisabled
    {kNormal, QPalette::Text},             // sfListItemTextNormal
    {kNormal, QPalette::HighlightedText},  // sfListItemTextSelected
    {kDisabled, QPalette::WindowText},     // sfMenuItemTextDisabled
    {kNormal, QPalette::WindowText},       // sfMenuItemTextNormal
    {kNormal, QPalette::HighlightedText},  // sfMenuItemTextSelected
    {kDisabled, QPalette::WindowText},     // sfPanelTextDisabled
    {kNormal, QPalette::WindowText},       // sfPanelTextNormal
    {kNormal, QPalette::WindowText},       // sfStatusPanelTextNormal
    {kDisabled, QPalette::Text},           // sfTreeItemTextDisabled
    {kNormal, QPalette::Text},             // sfTreeItemTextNormal
    {kNormal, QPalette::HighlightedText},  // sfTreeItemTextSelected
    {kDisabled, QPalette::WindowText},     // sfWindowTextDisabled
    {kNormal, QPalette::WindowText},       // sfWindowTextNormal
};
static_assert(std::size(kStyleFonts) == sfWindowTextNormal + 1);

TColor PaletteColor(const TPaletteColor &Entry)
{
  return QColorToTColor(QGuiApplication::palette().color(Entry.Group, Entry.Role));
}

// ---- The desktop portal ---------------------------------------------------------------------

struct TPortalState {
  QString Address;
  QString ConnectionName;
  int TimeoutMs = 2000;
};

TPortalState &Portal()
{
  static TPortalState state;
  return state;
}

QDBusConnection PortalBus()
{
  const TPortalState &portal = Portal();
  if (portal.Address.isEmpty())
    return QDBusConnection::sessionBus();
  return QDBusConnection::connectToBus(portal.Address, portal.ConnectionName);
}

bool IsIntegerType(const QVariant &Value)
{
  switch (Value.typeId()) {
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Colours --------------------------------------------------------------------------------

QColor TColorToQColor(TColor Color)
{
  if (!IsSystemColor(Color))
    return QColor(int(Color & 0xFF), int((Color >> 8) & 0xFF), int((Color >> 16) & 0xFF));
  const uint32_t index = Color & 0xFFFFFF;
  if (index >= std::size(kSystemColors) || kSystemColors[index].Role == QPalette::NoRole)
    return QColor(Qt::black);
  return QGuiApplication::palette().color(kSystemColors[index].Group, kSystemColors[index].Role);
}

TColor QColorToTColor(const QColor &Color)
{
  const QColor rgb = Color.toRgb();
  return TColor(rgb.red()) | (TColor(rgb.green()) << 8) | (TColor(rgb.blue()) << 16);
}

int ColorDistance(TColor A, TColor B)
{
  if (A == B)
    return 0;
  if (IsSystemColor(A) != IsSystemColor(B))
    return 255;
  const int dr = int(A & 0xFF) - int(B & 0xFF);
  const int dg = int((A >> 8) & 0xFF) - int((B >> 8) & 0xFF);
  const int db = int((A >> 16) & 0xFF) - int((B >> 16) & 0xFF);
  // sqrt(n / 3) is never exactly halfway between two integers for whole n.
  return int(std::lround(std::sqrt((dr * dr + dg * dg + db * db) / 3.0)));
}

TColor GetStyledColor(TStyleColor Element, TColor Default)
{
  if (!IsCustomStyleActive() || Element < 0 || size_t(Element) >= std::size(kStyleColors))
    return Default;
  return PaletteColor(kStyleColors[Element]);
}

TColor GetStyledFontColor(TStyleFont Element, TColor Default)
{
  if (!IsCustomStyleActive() || Element < 0 || size_t(Element) >= std::size(kStyleFonts))
    return Default;
  return PaletteColor(kStyleFonts[Element]);
}

TColor GetStyledSystemColor(TColor Color)
{
  if (!IsCustomStyleActive() || !IsSystemColor(Color))
    return Color;
  return QColorToTColor(TColorToQColor(Color));
}

// ---- Styles ---------------------------------------------------------------------------------

QString StartStyleName()
{
  return Styles().StartName;
}

QString ActiveStyleName()
{
  return Styles().ActiveName;
}

QString WidgetStyleName()
{
  const QStyle *style = QApplication::style();
  if (const auto *proxy = qobject_cast<const QProxyStyle *>(style))
    style = proxy->baseStyle();
  return style->name();
}

bool IsCustomStyleActive()
{
  const TStyleState &state = Styles();
  return state.Initialised && !SameName(state.ActiveName, state.StartName);
}

void SetDarkStyleName(const QString &Name)
{
  TStyleState &state = Styles();
  state.LightName = state.StartName;
  state.DarkName = Name;
}

bool ApplyDarkMode(bool Dark)
{
  TStyleState &state = Styles();
  if (!state.Initialised)
    return false;
  const QString name = Dark ? state.DarkName : state.LightName;
  if (SameName(name, state.ActiveName))
    return true;
  return SwitchStyle(state, name);
}

bool ApplySystemColorMode()
{
  return ApplyDarkMode(IsSystemDarkMode());
}

QPalette DarkPalette()
{
  const QColor window(53, 53, 53);
  const QColor base(42, 42, 42);
  const QColor alternateBase(66, 66, 66);
  const QColor text(240, 240, 240);
  const QColor disabledText(127, 127, 127);
  const QColor highlight(42, 130, 218);

  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, alternateBase);
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, window);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor(255, 85, 85));
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Midlight, QColor(66, 66, 66));
  p.setColor(QPalette::Mid, QColor(45, 45, 45));
  p.setColor(QPalette::Dark, QColor(35, 35, 35));
  p.setColor(QPalette::Shadow, QColor(20, 20, 20));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(86, 156, 236));
  p.setColor(QPalette::LinkVisited, QColor(160, 120, 230));

  p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(80, 80, 80));
  p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
  return p;
}

// ---- The system's colour mode ---------------------------------------------------------------

void SetPortalBusAddress(const QString &Address)
{
  TPortalState &portal = Portal();
  if (!portal.ConnectionName.isEmpty())
    QDBusConnection::disconnectFromBus(portal.ConnectionName);
  portal.Address = Address;
  portal.ConnectionName = Address.isEmpty() ? QString() : QStringLiteral("qy-portal-") + Address;
}

void SetPortalTimeout(int Milliseconds)
{
  Portal().TimeoutMs = qMax(1, Milliseconds);
}

bool IsSystemDarkMode()
{
  static const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
  static const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
  static const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
  static const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
  static const QString kKey = QStringLiteral("color-scheme");
  constexpr uint kPreferDark = 1;

  QDBusConnection bus = PortalBus();
  if (!bus.isConnected())
    return false;
  QDeadlineTimer deadline(Portal().TimeoutMs);

  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ReadOne"));
  call << kNamespace << kKey;
  QDBusMessage reply = bus.call(call, QDBus::Block, Portal().TimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage &&
      reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
    // Portals before version 2 of the interface know only Read, which wraps the value once more.
    const qint64 remaining = deadline.remainingTime();
    if (remaining <= 0)
      return false;
    call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    reply = bus.call(call, QDBus::Block, int(remaining));
  }
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return false;

  QVariant value = reply.arguments().constFirst();
  for (int i = 0; i < 4 && value.typeId() == qMetaTypeId<QDBusVariant>(); ++i)
    value = value.value<QDBusVariant>().variant();
  return IsIntegerType(value) && value.toLongLong() == kPreferDark;
}
