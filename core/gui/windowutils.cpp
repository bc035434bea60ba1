/*
 * Window helpers for Qt widgets: they read screen pixels per inch, place forms inside the screens'
 * work areas, measure text, rescale glyphs, images and combo items after a change of pixels per
 * inch, set tab stops and hint display on controls, and end the session behind an optional
 * confirmation. Three pieces of state are kept for the whole process: the main form (a QPointer,
 * so it reads null once the form is destroyed), the shutdown confirmation, and one shared hint
 * filter. Every per-control routine walks the tree through ForEachControl, which visits each
 * control before its children.
 */
#include "core/gui/windowutils.h"

#include "core/gui/imagelist.h"
#include "core/gui/ownerdrawcombo.h"
#include "platform/power.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVariant>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace {

// Calls Action for every widget below Parent, descending into containers but not into other
// windows (dialogs owned by a form look after their own controls).
template <typename Action>
void ForEachControl(QWidget *Parent, const Action &Act)
{
  if (!Parent)
    return;
  for (QObject *child : Parent->children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (!widget || widget->isWindow())
      continue;
    Act(widget);
    ForEachControl(widget, Act);
  }
}

QPointer<QWidget> &MainFormRef()
{
  static QPointer<QWidget> form;
  return form;
}

// The screen that (-1, 0) centres on.
QScreen *CentreScreen()
{
  // Order of preference: the active window, then the main form, then the primary screen; the
  // result can still be null when there are no screens.
  if (QWidget *active = QApplication::activeWindow())
    return active->screen();
  if (QWidget *main = MainForm())
    return main->screen();
  return QGuiApplication::primaryScreen();
}

// The control's rectangle in desktop coordinates.
QRect ControlRect(const QWidget *Control)
{
  if (!Control)
    return {};
  if (Control->isWindow())
    return Control->frameGeometry();
  // A child's geometry is relative to its parent, so the parent maps the top-left corner to
  // desktop coordinates.
  return QRect(Control->parentWidget()->mapToGlobal(Control->geometry().topLeft()), Control->size());
}

// Splits a text at CR LF, lone LF and lone CR.
QList<QStringView> Lines(const QString &Text)
{
  QList<QStringView> lines;
  const QStringView view(Text);
  // Example: "a\r\nb\rc\n" gives "a", "b", "c" and a trailing "". Empty text gives one empty line,
  // so CountLines never returns 0.
  qsizetype start = 0;
  for (qsizetype i = 0; i < view.size(); ++i) {
    const QChar c = view[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    lines.append(view.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < view.size() && view[i + 1] == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  lines.append(view.mid(start));
  return lines;
}

int MaxLineWidth(const QString &Text, const QFontMetrics &Metrics)
{
  int width = 0;
  for (QStringView line : Lines(Text))
    width = qMax(width, Metrics.horizontalAdvance(line.toString()));
  return width;
}

// The focus policy with or without the tab stop; clicking keeps focusing a widget that took the
// focus on click before.
Qt::FocusPolicy WithTabStop(Qt::FocusPolicy Policy, bool On)
{
  // Examples: StrongFocus with On false gives ClickFocus, NoFocus with On gives TabFocus, and
  // ClickFocus with On gives StrongFocus.
  const bool click = (Policy & Qt::ClickFocus) != 0;
  if (On) {
    if (Policy & Qt::TabFocus)
      return Policy;
    return click ? Qt::StrongFocus : Qt::TabFocus;
  }
  return click ? Qt::ClickFocus : Qt::NoFocus;
}

bool IsStaticText(const QWidget *Widget)
{
  const auto *label = qobject_cast<const QLabel *>(Widget);
  // A label with empty text or with a buddy does not count as static text.
  return label && !label->text().isEmpty() && !label->buddy();
}

bool IsReadOnlyEdit(const QWidget *Widget)
{
  if (const auto *edit = qobject_cast<const QLineEdit *>(Widget))
    return edit->isReadOnly();
  if (const auto *edit = qobject_cast<const QTextEdit *>(Widget))
    return edit->isReadOnly();
  if (const auto *edit = qobject_cast<const QPlainTextEdit *>(Widget))
    return edit->isReadOnly();
  if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(Widget))
    return spin->isReadOnly();
  return false;
}

// Replaces the icon by copies stretched from OldSize to NewSize (both states).
QIcon StretchedIcon(const QIcon &Icon, QSize OldSize, QSize NewSize)
{
  QIcon stretched;
  for (QIcon::State state : {QIcon::Off, QIcon::On}) {
    const QPixmap source = Icon.pixmap(OldSize, QIcon::Normal, state);
    if (source.isNull())
      continue;
    // The pixmap is scaled to NewSize in device pixels and then given back its ratio, so its
    // logical size is NewSize and it stays sharp on high-density screens.
    const qreal ratio = source.devicePixelRatio();
    QPixmap copy = source.scaled(NewSize * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (copy.isNull())
      continue;
    copy.setDevicePixelRatio(ratio);
    stretched.addPixmap(copy, QIcon::Normal, state);
  }
  return stretched;
}

// The confirmation must return this value for the action to go ahead.
constexpr int kModalResultYes = 6;

TShutdownConfirmation &ShutdownConfirmation()
{
  static TShutdownConfirmation confirm;
  return confirm;
}

// True when the action may go on: no question, or the answer Yes.
bool ConfirmedShutdown(const QString &Prompt)
{
  if (Prompt.isEmpty())
    return true;
  const TShutdownConfirmation confirm = ShutdownConfirmation();
  // With no confirmation set, every action that has a prompt is refused.
  if (!confirm)
    return false;
  return confirm(Prompt) == kModalResultYes;
}

}  // namespace

// ---- Screens and the main form --------------------------------------------------------------

int ScreenPixelsPerInch(const QScreen *Screen)
{
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  if (!Screen)
    return 96;
  // Example: 120.4 logical dots per inch rounds to 120. A screen that reports 0 or less falls back
  // to 96, the same as when there is no screen at all.
  const int dpi = qRound(Screen->logicalDotsPerInch());
  return dpi > 0 ? dpi : 96;
}

int FormPixelsPerInch(const QWidget *Form)
{
  return ScreenPixelsPerInch(Form ? Form->screen() : nullptr);
}

QList<TScreenArea> ScreenAreas()
{
  QList<TScreenArea> areas;
  for (const QScreen *screen : QGuiApplication::screens())
    areas.append({screen->geometry(), screen->availableGeometry(), ScreenPixelsPerInch(screen)});
  return areas;
}

void SetMainForm(QWidget *Form)
{
  MainFormRef() = Form;
}

QWidget *MainForm()
{
  return MainFormRef().data();
}

// ---- Placement ------------------------------------------------------------------------------

QPoint StoredWindowPlace(const QWidget *Window) { return Window->geometry().topLeft(); }

void RestoreWindowPlace(QWidget *Window, QPoint Place)
{
  // Sets the client geometry, which matches StoredWindowPlace reading geometry().topLeft(), so
  // storing and then restoring keeps the window where it was; the size is left unchanged.
  Window->setGeometry(QRect(Place, Window->size()));
}

void FitIntoWorkArea(int &X, int &Y, int Width, int Height)
{
  const QPoint p = FitIntoScreens(QPoint(X, Y), QSize(Width, Height), ScreenAreas());
  X = p.x();
  Y = p.y();
}

void AdjustFormPosition(QWidget *Form)
{
  if (!Form)
    return;
  // The frame rectangle is fitted, so the title bar stays inside the work area too. The form moves
  // only when fitting changed the point.
  const QRect frame = Form->frameGeometry();
  int x = frame.x();
  int y = frame.y();
  FitIntoWorkArea(x, y, frame.width(), frame.height());
  if (QPoint(x, y) != frame.topLeft())
    Form->move(x, y);
}

void PlaceForm(QWidget *Form, QPoint Pos, bool Above)
{
  if (!Form)
    return;
  // The size the form will be shown with, as show() would give it.
  if (!Form->testAttribute(Qt::WA_Resized))
    Form->adjustSize();

  std::optional<QRect> mainRect;
  const QWidget *main = MainForm();
  // The main form serves as a reference only when it is visible and is not the form being placed.
  if (main && main != Form && main->isVisible())
    mainRect = main->frameGeometry();
  const QScreen *centre = CentreScreen();
  const QRect centreArea = centre ? centre->availableGeometry() : QRect();

  Form->move(FormPlacement(Pos, Above, Form->frameGeometry().size(), ScreenAreas(), centreArea, mainRect));
}

int ScaleForForm(int Value, const QWidget *Form)
{
  // Value × pixels per inch / 96: for example, 100 at 144 ppi gives 150.
  return MulDiv(Value, FormPixelsPerInch(Form), 96);
}

int ScaleToFormDpi(int Value, const QWidget *Form)
{
  return ScaleForForm(Value, Form);
}

QPoint ScalePointForForm(QPoint P, const QWidget *Form)
{
  return QPoint(ScaleForForm(P.x(), Form), ScaleForForm(P.y(), Form));
}

QPoint ScalePointForForm(int X, int Y, const QWidget *Form)
{
  return ScalePointForForm(QPoint(X, Y), Form);
}

int ScaleForMonitor(int Value, const QScreen *Monitor)
{
  return MulDiv(Value, ScreenPixelsPerInch(Monitor), 96);
}

void FitClientToButton(QWidget *Form, const QWidget *Button, int Margin)
{
  if (!Form || !Button)
    return;
  // The client area ends Margin pixels past the button's right and bottom edges. Example: a button
  // at (200, 150) of size 80×25 with Margin 8 gives 288×183. mapTo needs Button to lie inside
  // Form.
  const QPoint topLeft = Button->mapTo(Form, QPoint(0, 0));
  Form->resize(topLeft.x() + Button->width() + Margin, Form->height());
  Form->resize(Form->width(), topLeft.y() + Button->height() + Margin);
}

QPoint GetCursorPosition()
{
  return QCursor::pos();
}

QPoint GetCursorPosOffset(QPoint Offset)
{
  return QCursor::pos() + Offset;
}

QPoint TopLeftPos(const QWidget *Control, QPoint Offset)
{
  // For a null control the rectangle is empty at (0, 0), so the result is just Offset; the same
  // holds for the other corner routines.
  const QRect r = ControlRect(Control);
  return QPoint(r.x(), r.y()) + Offset;
}

QPoint BottomLeftPos(const QWidget *Control, QPoint Offset)
{
  const QRect r = ControlRect(Control);
  return QPoint(r.x(), r.y() + r.height()) + Offset;
}

QPoint BottomLeftPos(const QWidget *Control, int X, int Y)
{
  return BottomLeftPos(Control, QPoint(X, Y));
}

QPoint TopRightPos(const QWidget *Control, QPoint Offset)
{
  const QRect r = ControlRect(Control);
  return QPoint(r.x() + r.width(), r.y()) + Offset;
}

QPoint TopRightPos(const QWidget *Control, int X, int Y)
{
  return TopRightPos(Control, QPoint(X, Y));
}

QPoint BottomRightPos(const QWidget *Control, QPoint Offset)
{
  const QRect r = ControlRect(Control);
  return QPoint(r.x() + r.width(), r.y() + r.height()) + Offset;
}

// ---- Text metrics ---------------------------------------------------------------------------

int CountLines(const QString &Text)
{
  return int(Lines(Text).size());
}

int GetMaxLineWidth(const QString &Text, const QFontMetrics &Canvas)
{
  return MaxLineWidth(Text, Canvas);
}

int GetTextWidth(const QString &Text, const QFont &Font)
{
  // Measures the text as one line; GetMaxTextWidth measures each line separately.
  return QFontMetrics(Font).horizontalAdvance(Text);
}

int GetMaxTextWidth(const QString &Text, const QFont &Font)
{
  return MaxLineWidth(Text, QFontMetrics(Font));
}

int GetMaxStringsWidth(const QStringList &Strings, const QFont &Font)
{
  const QFontMetrics metrics(Font);
  int width = 0;
  for (const QString &s : Strings)
    width = qMax(width, metrics.horizontalAdvance(s));
  return width;
}

QSize GetTextExtent(const QString &Text, const QFont &Font)
{
  const QFontMetrics metrics(Font);
  // Height is the number of lines × the font height. Example: three lines at a height of 16 give
  // 48.
  return QSize(MaxLineWidth(Text, metrics), CountLines(Text) * metrics.height());
}

QString MinimizeName(const QString &FileName, const QFontMetrics &Metrics, int MaxWidth)
{
  const auto fits = [&](const QString &Text) {
    return Metrics.horizontalAdvance(Text) <= MaxWidth;
  };
  if (fits(FileName))
    return FileName;
  const int slash = FileName.lastIndexOf(QLatin1Char('/'));
  // A name with no slash is returned whole even when it is too wide.
  if (slash < 0)
    return FileName;
  const QString name = FileName.mid(slash + 1);
  const bool rooted = FileName.startsWith(QLatin1Char('/'));
  // The folders between the root and the name.
  QStringList folders = FileName.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const QString ellipsis = QStringLiteral("...");
  // Folders are dropped from the front one at a time and replaced by "...". Example:
  // "/home/u/docs/a.txt" tries "/.../u/docs/a.txt", then "/.../docs/a.txt", then "/.../a.txt".
  while (!folders.isEmpty()) {
    folders.removeFirst();
    QStringList parts{ellipsis};
    parts += folders;
    parts += name;
    const QString candidate = (rooted ? QStringLiteral("/") : QString()) + parts.join('/');
    if (fits(candidate))
      return candidate;
  }
  if (rooted && fits(ellipsis + '/' + name))
    return ellipsis + '/' + name;
  // The bare name is the last resort and is returned even when it does not fit.
  return name;
}

// ---- Scaling after a change of pixels per inch ----------------------------------------------

void ScaleButtonGlyphs(QWidget *Parent, int OldDpi, int NewDpi)
{
  // Buttons change only when IsGlyphScaleStep accepts this change of pixels per inch.
  if (!IsGlyphScaleStep(OldDpi, NewDpi))
    return;
  ForEachControl(Parent, [&](QWidget *widget) {
    auto *button = qobject_cast<QAbstractButton *>(widget);
    // Only push and tool buttons are scaled; check boxes and radio buttons are left as they are.
    if (!button || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button)))
      return;
    const QIcon icon = button->icon();
    if (icon.isNull())
      return;
    const QSize oldSize = button->iconSize();
    const QSize newSize = ScaleSizeForDpi(oldSize, OldDpi, NewDpi);
    if (newSize.width() <= 0 || newSize.height() <= 0)
      return;
    const QSize available = icon.actualSize(newSize);
    // When the icon has no image as large as the new size, it is replaced by stretched copies;
    // otherwise the icon can already draw itself at the new size and only the icon size changes.
    if (available.width() < newSize.width() || available.height() < newSize.height()) {
      const QIcon stretched = StretchedIcon(icon, oldSize, newSize);
      if (stretched.isNull())
        return;
      button->setIcon(stretched);
    }
    button->setIconSize(newSize);
  });
}

void ScaleImageList(TImageList &List, int OldDpi, int NewDpi)
{
  if (!IsGlyphScaleStep(OldDpi, NewDpi))
    return;
  const QSize newSize = ScaleSizeForDpi(List.Size(), OldDpi, NewDpi);
  if (newSize.width() <= 0 || newSize.height() <= 0)
    return;
  QList<QPixmap> images;
  // The images are read out before the size changes and added back afterwards. Adding stops at the
  // first image the list rejects.
  for (int i = 0; i < List.Count(); ++i)
    images.append(List.Image(i));
  List.SetSize(newSize.width(), newSize.height());
  try {
    for (const QPixmap &image : images)
      if (List.Add(image) < 0)
        break;
  } catch (...) {
    // The list keeps the images redrawn so far.
  }
}

void ScaleImage(QLabel *Image, int OldPpi, int NewPpi)
{
  if (!Image || !IsGlyphScaleStep(OldPpi, NewPpi))
    return;
  const QPixmap old = Image->pixmap();
  if (old.isNull() || Image->width() <= 0 || Image->height() <= 0)
    return;
  // The image is stretched to the label's current size, ignoring its aspect ratio, onto the
  // background colour, so transparent areas come out in that colour.
  QPixmap scaled(Image->size());
  scaled.fill(Image->palette().color(Image->backgroundRole()));
  {
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(scaled.rect(), old);
  }
  Image->setPixmap(scaled);
}

void ScaleOwnerDrawCombos(QWidget *Parent, int OldDpi, int NewDpi)
{
  // Unlike the glyphs, the combos take every real change. Example: an item height of 16 going from
  // 96 to 144 ppi becomes 24.
  if (OldDpi <= 0 || NewDpi <= 0 || OldDpi == NewDpi)
    return;
  ForEachControl(Parent, [&](QWidget *widget) {
    if (auto *combo = qobject_cast<TOwnerDrawComboBox *>(widget))
      combo->SetItemHeight(MulDiv(combo->ItemHeight(), NewDpi, OldDpi));
  });
}

// ---- Other window routines ------------------------------------------------------------------

void ClickSpeedButton(QAbstractButton *Button)
{
  if (!Button)
    return;
  // click() would toggle a checkable button and uncheck one that is already checked, so the button
  // is checked directly and clicked(true) is emitted instead.
  if (Button->isCheckable()) {
    Button->setChecked(true);
    emit Button->clicked(true);
  } else {
    Button->click();
  }
}

void SetReadOnlyTabStops(QWidget *Parent, bool On)
{
  ForEachControl(Parent, [On](QWidget *widget) {
    // Only static labels and read-only edits change their tab stop; how they take focus by click
    // stays as it was.
    if (IsStaticText(widget) || IsReadOnlyEdit(widget))
      widget->setFocusPolicy(WithTabStop(widget->focusPolicy(), On));
  });
}

namespace {

// The dynamic property that holds a control's hint display (absent: on).
constexpr char ShowHintProperty[] = "qyShowHint";

// Swallows the tool-tip event of a control whose hint display is off.
class THintGate : public QObject {
 public:
  bool eventFilter(QObject *Watched, QEvent *Event) override
  {
    if (Event->type() == QEvent::ToolTip) {
      const QVariant show = Watched->property(ShowHintProperty);
      // A control without the property shows its hints, the same as ShowsHint.
      if (show.isValid() && !show.toBool())
        return true;
    }
    return false;
  }
};

THintGate *HintGate()
{
  // One filter with no parent serves every control and is never deleted, so controls never keep a
  // pointer to a filter that is gone.
  static THintGate *gate = new THintGate;  // lives as long as the controls it guards
  return gate;
}

}  // namespace

void SetShowHints(QWidget *Parent, bool Show)
{
  ForEachControl(Parent, [Show](QWidget *widget) {
    // Removing the filter before installing it keeps one copy per widget across repeated calls.
    widget->removeEventFilter(HintGate());
    widget->installEventFilter(HintGate());
    widget->setProperty(ShowHintProperty, Show);
  });
}

bool ShowsHint(const QWidget *Control)
{
  const QVariant show = Control ? Control->property(ShowHintProperty) : QVariant();
  return !show.isValid() || show.toBool();
}

void FitClientWidthToButton(QWidget *Form, const QWidget *Button, int Margin)
{
  if (!Form || !Button)
    return;
  // A button inside the form is measured at its right edge in form coordinates. Any other button
  // is measured in its parent's coordinates.
  const int right = Form->isAncestorOf(Button) ? Button->mapTo(Form, QPoint(Button->width(), 0)).x()
                                               : Button->x() + Button->width();
  Form->resize(right + Margin, Form->height());
}

// ---- Log off, shut down, restart ------------------------------------------------------------

void SetShutdownConfirmation(TShutdownConfirmation Confirm)
{
  ShutdownConfirmation() = std::move(Confirm);
}

bool ExitWindowsPrompted(const QString &Prompt, uint32_t Flags, uint32_t Reason)
{
  if (!ConfirmedShutdown(Prompt))
    return false;
  // Succeeds only when the platform call returns 0.
  return platform::ExitWindows(Flags, Reason) == 0;
}

bool InitiateShutdown(const QString &Prompt, bool Restart, uint32_t Reason)
{
  if (!ConfirmedShutdown(Prompt))
    return false;
  return platform::InitiateSystemShutdown(true, Restart, Reason) == 0;
}
