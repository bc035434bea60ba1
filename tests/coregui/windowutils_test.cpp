// The widget routines on the offscreen platform: placement on its screen, corner positions, text
// metrics, rescaling after a DPI change, tab stops and button clicks.
#include "core/gui/imagelist.h"
#include "support/testutil.h"
#include "core/gui/ownerdrawcombo.h"
#include "core/gui/windowutils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include <memory>

namespace {

// This formats a point for failure messages.
std::string Str(QPoint p)
{
  return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ")";
}

QPixmap Filled(QSize size, const QColor &colour)
{
  QPixmap pixmap(size);
  pixmap.fill(colour);
  return pixmap;
}

// For a 20 × 20 pixmap this samples pixel (10, 10), away from any edge where smoothing could blend
// colours.
QColor CentreColour(const QPixmap &pixmap)
{
  const QImage image = pixmap.toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

// TearDown clears the main form. Otherwise PlaceForm in a later test would try to centre on a
// widget that has already been destroyed.
class WindowUtilsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetMainForm(nullptr); }

  // The work area is the primary screen's available geometry, which is what the placement routines
  // are checked against.
  static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

}  // namespace

TEST_F(WindowUtilsTest, FitIntoWorkAreaAndAdjustFormPositionUseTheScreensWorkArea)
{
  // The expected margins below are pixel counts that only hold at 96 dpi.
  ASSERT_EQ(ScreenPixelsPerInch(nullptr), 96) << "the offscreen screen has 96 dpi";
  const QRect area = WorkArea();

  // The form starts 50 pixels left of the work area. It is moved to 20 pixels inside the left
  // edge, while y, already inside, stays put.
  int x = area.x() - 50, y = area.y() + 10;
  FitIntoWorkArea(x, y, 300, 200);
  EXPECT_EQ(QPoint(x, y), QPoint(area.x() + 20, area.y() + 10));

  QWidget form;
  form.resize(300, 200);
  // The form overhangs the bottom right corner. AdjustFormPosition must leave its frame 20 pixels
  // from the right edge and 30 from the bottom.
  form.move(area.x() + area.width() - 100, area.y() + area.height() - 50);
  form.show();
  AdjustFormPosition(&form);
  const QRect frame = form.frameGeometry();
  EXPECT_EQ(frame.topLeft(), QPoint(area.x() + area.width() - frame.width() - 20,
                                    area.y() + area.height() - frame.height() - 30));
}

TEST_F(WindowUtilsTest, PlaceFormCentresOnTheScreenOrTheMainFormOrGoesToThePoint)
{
  const QRect area = WorkArea();
  QWidget main;
  main.resize(400, 300);
  main.move(area.x() + 10, area.y() + 20);
  main.show();
  const QRect mainFrame = main.frameGeometry();

  QWidget form;
  form.resize(200, 100);
  // The form is never shown, so its frame size is what PlaceForm has to centre with.
  const QSize size = form.frameGeometry().size();
  const QPoint screenCentre(area.x() + (area.width() - size.width()) / 2,
                            area.y() + (area.height() - size.height()) / 2);
  const QPoint mainCentre(mainFrame.x() + (mainFrame.width() - size.width()) / 2,
                          mainFrame.y() + (mainFrame.height() - size.height()) / 2);

  // Without a main form every negative point centres on the screen.
  PlaceForm(&form, {-1, -1});
  EXPECT_EQ(form.pos(), screenCentre) << Str(form.pos());

  // With a main form set, the case depends on the point. A negative y centres on the main form,
  // whatever x is. A negative x with y at 0 still centres on the screen. A non-negative point is
  // taken as given, and "above" moves the form up by its frame height: 250 becomes 250 - height.
  SetMainForm(&main);
  struct Case {
    QPoint pos;
    bool above;
    QPoint expected;
  } cases[] = {
      {{-1, 0}, false, screenCentre},
      {{-1, -1}, false, mainCentre},
      {{5, -1}, false, mainCentre},
      {{40, 50}, false, {40, 50}},
      {{40, 250}, true, {40, 250 - size.height()}},
  };
  for (const Case &c : cases) {
    PlaceForm(&form, c.pos, c.above);
    EXPECT_EQ(form.pos(), c.expected) << "PlaceForm at " << Str(c.pos) << ": " << Str(form.pos());
  }

  // A hidden main form is no place to centre on.
  main.hide();
  // Once the main form is hidden, a negative point centres on the screen again.
  PlaceForm(&form, {-1, -1});
  EXPECT_EQ(form.pos(), screenCentre);
}

TEST_F(WindowUtilsTest, PlaceFormCentresAFormOfItsNaturalSize)
{
  // A form that was never resized is shown with its layout's size; centring must use that size.
  QWidget form;
  auto *layout = new QVBoxLayout(&form);
  auto *content = new QWidget;
  content->setFixedSize(320, 180);
  layout->addWidget(content);
  // PlaceForm runs before show. The centring must use the layout's size hint, not the size the
  // widget has before it is first shown.
  PlaceForm(&form, {-1, 0});
  form.show();
  const QRect area = WorkArea();
  EXPECT_EQ(form.size(), form.sizeHint());
  EXPECT_EQ(form.pos(), QPoint(area.x() + (area.width() - form.width()) / 2,
                               area.y() + (area.height() - form.height()) / 2));
}

TEST_F(WindowUtilsTest, CornerPositionsMapThroughTheParents)
{
  QWidget form;
  form.resize(400, 300);
  form.move(100, 200);
  auto *panel = new QWidget(&form);
  panel->setGeometry(10, 20, 200, 150);
  auto *button = new QPushButton(QStringLiteral("Go"), panel);
  button->setGeometry(5, 6, 80, 30);
  form.show();

  // The button's global top left is its position mapped through its panel. The other corners add
  // its 80 × 30 size, and the optional offsets are added on top: TopRightPos with (-1, -1) gives
  // 80 - 1 = 79 across and -1 down.
  const QPoint topLeft = panel->mapToGlobal(QPoint(5, 6));
  EXPECT_EQ(TopLeftPos(button), topLeft);
  EXPECT_EQ(BottomLeftPos(button), topLeft + QPoint(0, 30));
  EXPECT_EQ(TopRightPos(button), topLeft + QPoint(80, 0));
  EXPECT_EQ(BottomRightPos(button), topLeft + QPoint(80, 30));
  EXPECT_EQ(BottomLeftPos(button, QPoint(0, 2)), topLeft + QPoint(0, 32));
  EXPECT_EQ(BottomLeftPos(button, 3, 2), topLeft + QPoint(3, 32));
  EXPECT_EQ(TopRightPos(button, QPoint(-1, -1)), topLeft + QPoint(79, -1));
  EXPECT_EQ(TopRightPos(button, 20, 0), topLeft + QPoint(100, 0));
  EXPECT_EQ(TopRightPos(button, -5, 7), topLeft + QPoint(75, 7));
  // A window: its frame as it is.
  EXPECT_EQ(TopLeftPos(&form), form.frameGeometry().topLeft());
  EXPECT_EQ(BottomRightPos(&form), form.frameGeometry().topLeft() +
                                       QPoint(form.frameGeometry().width(), form.frameGeometry().height()));
}

TEST_F(WindowUtilsTest, CursorPosition)
{
  QCursor::setPos(123, 45);
  // Some platforms ignore setPos, and the test is skipped rather than failed there.
  if (QCursor::pos() != QPoint(123, 45))
    QY_MISSING_PEER("the platform does not move the cursor");
  EXPECT_EQ(GetCursorPosition(), QPoint(123, 45));
  EXPECT_EQ(GetCursorPosOffset(QPoint(2, -3)), QPoint(125, 42));
}

// A line ends at "\r\n", a lone "\n" or a lone "\r", so "\n\r" counts as two breaks. A trailing
// break adds an empty last line, and the empty string is one line.
TEST_F(WindowUtilsTest, TextMetricsCountLinesAndMeasureTheWidest)
{
  struct Case {
    const char *text;
    int lines;
  } cases[] = {
      {"", 1}, {"a", 1}, {"a\r\nb", 2}, {"a\r\n", 2}, {"\r\n\r\n", 3}, {"a\nb\rc", 3}, {"a\n\rb", 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CountLines(QString::fromLatin1(c.text)), c.lines) << c.text;

  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  const QString text = QStringLiteral("short\r\nmuch longer line\r\nmid line");
  const int widest = metrics.horizontalAdvance(QStringLiteral("much longer line"));
  EXPECT_EQ(GetMaxTextWidth(text, font), widest);
  EXPECT_EQ(GetMaxLineWidth(text, metrics), widest);
  EXPECT_EQ(GetTextWidth(QStringLiteral("short"), font), metrics.horizontalAdvance(QStringLiteral("short")));
  // The extent is the widest line by the height of three lines.
  EXPECT_EQ(GetTextExtent(text, font), QSize(widest, 3 * metrics.height()));
  EXPECT_EQ(GetMaxStringsWidth({QStringLiteral("ab"), QStringLiteral("much longer line"), QString()}, font), widest);
  // An empty list gives width 0.
  EXPECT_EQ(GetMaxStringsWidth({}, font), 0);
}

// ScaleButtonGlyphs reaches push and tool buttons anywhere below the form, including inside a
// group box. It skips buttons without an icon, check boxes, and buttons inside a dialog owned by
// the form.
TEST_F(WindowUtilsTest, ScaleButtonGlyphsStretchesIconsOfButtonsBelowTheParent)
{
  QWidget form;
  auto *group = new QGroupBox(&form);
  auto *push = new QPushButton(group);
  push->setIcon(QIcon(Filled({16, 16}, Qt::red)));
  push->setIconSize({16, 16});
  auto *tool = new QToolButton(&form);
  tool->setIcon(QIcon(Filled({16, 16}, Qt::blue)));
  tool->setIconSize({16, 16});
  auto *plain = new QPushButton(QStringLiteral("no icon"), &form);
  const QSize plainSize = plain->iconSize();
  auto *check = new QCheckBox(&form);
  check->setIcon(QIcon(Filled({16, 16}, Qt::green)));
  check->setIconSize({16, 16});
  // A dialog owned by the form scales its own glyphs.
  auto *dialog = new QDialog(&form);
  auto *dialogButton = new QPushButton(dialog);
  dialogButton->setIcon(QIcon(Filled({16, 16}, Qt::red)));
  dialogButton->setIconSize({16, 16});

  // 110 / 96 is a 14 percent increase, which is below the step at which glyphs are redrawn, so
  // nothing changes.
  ScaleButtonGlyphs(&form, 96, 110);  // 114 percent: too small a step
  EXPECT_EQ(push->iconSize(), QSize(16, 16));

  // 16 × 120 / 96 = 20, so each 16-pixel icon becomes 20 pixels. The centre colour check shows the
  // picture was stretched, not replaced.
  ScaleButtonGlyphs(&form, 96, 120);
  for (QAbstractButton *b : {static_cast<QAbstractButton *>(push), static_cast<QAbstractButton *>(tool)}) {
    EXPECT_EQ(b->iconSize(), QSize(20, 20));
    EXPECT_EQ(b->icon().actualSize(QSize(20, 20)), QSize(20, 20)) << "the glyph is stretched to the new size";
  }
  EXPECT_EQ(CentreColour(push->icon().pixmap(QSize(20, 20))), QColor(Qt::red));
  EXPECT_EQ(plain->iconSize(), plainSize);
  EXPECT_EQ(check->iconSize(), QSize(16, 16));
  EXPECT_EQ(dialogButton->iconSize(), QSize(16, 16));

  // A decrease leaves glyphs alone.
  ScaleButtonGlyphs(&form, 120, 96);
  EXPECT_EQ(push->iconSize(), QSize(20, 20));
}

TEST_F(WindowUtilsTest, ScaleImageListStretchesEveryImageInOrder)
{
  const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
  TImageList list(16, 16);
  for (const QColor &c : colours)
    list.Add(Filled({16, 16}, c));

  // The same step rule applies here: 96 to 110 leaves the list at 16 × 16. 96 to 120 redraws all
  // three images at 20 × 20 and keeps their order.
  ScaleImageList(list, 96, 110);
  EXPECT_EQ(list.Size(), QSize(16, 16));
  EXPECT_EQ(list.Count(), 3);

  ScaleImageList(list, 96, 120);
  ASSERT_EQ(list.Size(), QSize(20, 20));
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(list.Image(i).size(), QSize(20, 20));
    EXPECT_EQ(CentreColour(list.Image(i)), colours[i]) << "image " << i;
  }
}

// Item heights are scaled on every change, however small, and are rounded to the nearest integer.
// Each change starts from the current height: 16 → 18 (18.33) → 16 (18 × 96 / 110 = 15.71), and 20
// → 23 (22.92) → 20 (23 × 96 / 110 = 20.07). Combos inside a group box are reached too.
TEST_F(WindowUtilsTest, ScaleOwnerDrawCombosScalesItemHeightsOnEveryChange)
{
  QWidget form;
  auto *fixed = new TOwnerDrawComboBox(&form);
  fixed->SetItemHeight(16);
  auto *group = new QGroupBox(&form);
  auto *variable = new TOwnerDrawComboBox(group, TOwnerDrawComboBox::TOwnerDrawStyle::Variable);
  variable->SetItemHeight(20);

  ScaleOwnerDrawCombos(&form, 96, 96);
  EXPECT_EQ(fixed->ItemHeight(), 16);
  ScaleOwnerDrawCombos(&form, 96, 110);  // below the glyph threshold, still scaled
  EXPECT_EQ(fixed->ItemHeight(), 18);    // 18.33
  EXPECT_EQ(variable->ItemHeight(), 23);  // 22.92
  ScaleOwnerDrawCombos(&form, 110, 96);
  EXPECT_EQ(fixed->ItemHeight(), 16);     // 15.71
  EXPECT_EQ(variable->ItemHeight(), 20);  // 20.07
}

TEST_F(WindowUtilsTest, OwnerDrawComboSizesAndDrawsItsItems)
{
  TOwnerDrawComboBox combo(nullptr, TOwnerDrawComboBox::TOwnerDrawStyle::Variable);
  combo.addItems({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
  combo.SetItemHeight(24);
  QStyleOptionViewItem option;
  // The delegate's size hint gives the height a list item will have in the drop-down.
  auto heightOf = [&](int row) {
    return combo.itemDelegate()->sizeHint(option, combo.model()->index(row, 0)).height();
  };
  EXPECT_EQ(heightOf(1), 24);
  // In the variable style the measure callback overrides the item height: row 2 gets 10 + 2 = 12.
  // The fixed style ignores the callback and uses 24.
  combo.SetOnMeasureItem([](int index) { return 10 + index; });
  EXPECT_EQ(heightOf(2), 12);
  combo.SetStyle(TOwnerDrawComboBox::TOwnerDrawStyle::Fixed);
  EXPECT_EQ(heightOf(2), 24);

  QList<std::pair<int, TOwnerDrawComboBox::TDrawItemState>> drawn;
  combo.SetOnDrawItem([&](QPainter &, int index, const QRect &, const TOwnerDrawComboBox::TDrawItemState &state) {
    drawn.append({index, state});
  });
  combo.setCurrentIndex(2);
  // Grabbing paints the closed combo. The draw callback is then called for the current index with
  // InEditField set.
  combo.grab();
  ASSERT_FALSE(drawn.isEmpty());
  EXPECT_EQ(drawn.last().first, 2);
  EXPECT_TRUE(drawn.last().second.InEditField);

  drawn.clear();
  QPixmap canvas(100, 30);
  QPainter painter(&canvas);
  option.rect = QRect(0, 0, 100, 24);
  option.state = QStyle::State_Enabled | QStyle::State_Selected;
  // Painting through the delegate is how a drop-down item is drawn. The callback sees the item's
  // index and the Selected state from the option, with InEditField clear.
  combo.itemDelegate()->paint(&painter, option, combo.model()->index(1, 0));
  ASSERT_EQ(drawn.size(), 1);
  EXPECT_EQ(drawn[0].first, 1);
  EXPECT_TRUE(drawn[0].second.Selected);
  EXPECT_FALSE(drawn[0].second.InEditField);
  EXPECT_GE(combo.sizeHint().height(), 24);
}

// With tab stops on, a plain label gets TabFocus, while a selectable label and read-only edits get
// StrongFocus. With tab stops off these become NoFocus and ClickFocus. A buddy caption and an
// editable field keep their policies either way, and widgets inside a group box are reached too.
TEST_F(WindowUtilsTest, SetReadOnlyTabStopsSwitchesStaticTextsAndReadOnlyEdits)
{
  QWidget form;
  auto *group = new QGroupBox(&form);
  auto *text = new QLabel(QStringLiteral("Last run: today"), group);
  auto *selectable = new QLabel(QStringLiteral("Path: /tmp"), &form);
  selectable->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *caption = new QLabel(QStringLiteral("&Name:"), &form);
  auto *name = new QLineEdit(&form);
  caption->setBuddy(name);
  auto *readOnly = new QLineEdit(group);
  readOnly->setReadOnly(true);
  auto *memo = new QPlainTextEdit(&form);
  memo->setReadOnly(true);

  const Qt::FocusPolicy captionBefore = caption->focusPolicy();
  const Qt::FocusPolicy nameBefore = name->focusPolicy();

  SetReadOnlyTabStops(&form, true);
  EXPECT_EQ(text->focusPolicy(), Qt::TabFocus);
  EXPECT_EQ(selectable->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(readOnly->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(memo->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(caption->focusPolicy(), captionBefore) << "a buddy caption is read with its field";
  EXPECT_EQ(name->focusPolicy(), nameBefore) << "an editable field keeps its tab stop";

  SetReadOnlyTabStops(&form, false);
  EXPECT_EQ(text->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(selectable->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(readOnly->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(memo->focusPolicy(), Qt::ClickFocus);
  EXPECT_EQ(name->focusPolicy(), nameBefore);
}

TEST_F(WindowUtilsTest, ScaleToFormDpiScalesByTheFormsScreen)
{
  QWidget form;
  form.show();
  const int ppi = FormPixelsPerInch(&form);
  ASSERT_GT(ppi, 0);
  for (int n : {0, 1, 7, 96, 100, -13}) {
    // MulDiv: rounded to the nearest integer, halves away from zero.
    const double exact = double(n) * ppi / 96.0;
    // The expected value rounds halves away from zero. For example, n = -13 at 96 ppi gives
    // exactly -13.
    EXPECT_EQ(ScaleToFormDpi(n, &form), int(exact < 0 ? exact - 0.5 : exact + 0.5)) << n;
    EXPECT_EQ(ScaleToFormDpi(n, &form), ScaleForForm(n, &form));
  }
  // Without a form the scaling falls back to ScaleForMonitor.
  EXPECT_EQ(ScaleToFormDpi(50, nullptr), ScaleForMonitor(50, nullptr));
}

TEST_F(WindowUtilsTest, SetShowHintsSwitchesTheToolTipsOfEveryControlBelow)
{
  // Counts the tool-tip events that reach the control's own handling.
  class TTipCounter : public QObject {
   public:
    int Count = 0;
    // The filter returns false, so it only counts tool-tip events and passes each one on.
    bool eventFilter(QObject *, QEvent *Event) override
    {
      if (Event->type() == QEvent::ToolTip)
        ++Count;
      return false;
    }
  };

  QWidget form;
  form.setToolTip(QStringLiteral("Form hint"));
  auto *group = new QGroupBox(&form);
  group->setGeometry(0, 0, 200, 100);
  auto *button = new QPushButton(QStringLiteral("Go"), group);
  button->setGeometry(10, 10, 80, 30);
  button->setToolTip(QStringLiteral("Starts the run"));
  form.resize(300, 200);
  form.show();
  TTipCounter buttonTips, formTips;
  button->installEventFilter(&buttonTips);
  form.installEventFilter(&formTips);

  // Rests the mouse on Control: true when the control's tool tip handling saw it.
  const auto rest = [](QWidget *Control, TTipCounter &Counter) {
    const int before = Counter.Count;
    const QPoint at(5, 5);
    QHelpEvent event(QEvent::ToolTip, at, Control->mapToGlobal(at));
    QApplication::sendEvent(Control, &event);
    return Counter.Count > before;
  };
  EXPECT_TRUE(rest(button, buttonTips));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Starts the run"));

  // Hints are switched off for the controls below the form but not for the form itself. The
  // button's tool-tip event no longer reaches its filter, while its tool-tip text is kept.
  SetShowHints(&form, false);
  EXPECT_FALSE(ShowsHint(button));
  EXPECT_FALSE(ShowsHint(group));
  EXPECT_TRUE(ShowsHint(&form)) << "the parent keeps its own";
  EXPECT_FALSE(rest(button, buttonTips));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Starts the run")) << "the hint text stays for F11";
  EXPECT_TRUE(rest(&form, formTips));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Form hint"));

  SetShowHints(&form, true);
  EXPECT_TRUE(ShowsHint(button));
  EXPECT_TRUE(rest(button, buttonTips));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Starts the run"));
  // Twice in a row and with no parent: no change, no crash.
  SetShowHints(&form, true);
  SetShowHints(nullptr, false);
  EXPECT_TRUE(rest(button, buttonTips));
  // Hiding the tip keeps it from lingering into later tests.
  QToolTip::hideText();
}

TEST_F(WindowUtilsTest, ClickSpeedButtonSetsItDownAndClicksWithoutTogglingBack)
{
  QToolButton speed;
  speed.setCheckable(true);
  QList<bool> clicked;
  QObject::connect(&speed, &QAbstractButton::clicked, [&](bool checked) { clicked << checked; });
  // A checkable button is set down and clicked. A second call leaves it down and emits
  // clicked(true) again rather than toggling back.
  ClickSpeedButton(&speed);
  ClickSpeedButton(&speed);
  EXPECT_TRUE(speed.isChecked());
  EXPECT_EQ(clicked, (QList<bool>{true, true}));

  QPushButton plain;
  int plainClicks = 0;
  QObject::connect(&plain, &QAbstractButton::clicked, [&] { ++plainClicks; });
  // A button that is not checkable is simply clicked once.
  ClickSpeedButton(&plain);
  EXPECT_EQ(plainClicks, 1);
}

TEST_F(WindowUtilsTest, FitClientWidthToButtonUsesTheButtonsRightEdgeInTheForm)
{
  QWidget form;
  form.resize(500, 120);
  auto *button = new QPushButton(&form);
  button->setGeometry(100, 10, 80, 25);
  // The client width becomes the button's right edge plus the margin: 100 + 80 + 10 = 190. The
  // height is left as it was.
  FitClientWidthToButton(&form, button, 10);
  EXPECT_EQ(form.width(), 190);
  EXPECT_EQ(form.height(), 120);

  auto *panel = new QWidget(&form);
  panel->setGeometry(50, 40, 300, 60);
  auto *inner = new QPushButton(panel);
  inner->setGeometry(20, 5, 80, 25);
  // The inner button's right edge is mapped through its panel into the form: 50 + 20 + 80 + 5 =
  // 155.
  FitClientWidthToButton(&form, inner, 5);
  EXPECT_EQ(form.width(), 155);
}

// ---- MinimizeName ---------------------------------------------------------------------------

TEST(MinimizeNameTest, FoldersGiveWayToAnEllipsisOneByOne)
{
  // Each expected string is given exactly its own width, so MinimizeName must return that string.
  // Folders after the root give way to "..." one at a time. Then the leading slash goes, and
  // finally only the file name is left.
  const QFontMetrics metrics(QApplication::font());
  const QString path = QStringLiteral("/home/ann/docs/report.txt");
  const auto width = [&](const QString &Text) { return metrics.horizontalAdvance(Text); };
  for (const QString &expected :
       {path, QStringLiteral("/.../ann/docs/report.txt"), QStringLiteral("/.../docs/report.txt"),
        QStringLiteral("/.../report.txt"), QStringLiteral(".../report.txt"),
        QStringLiteral("report.txt")})
    EXPECT_EQ(MinimizeName(path, metrics, width(expected)), expected);
  // Even a width too small for the file name returns the file name.
  EXPECT_EQ(MinimizeName(path, metrics, 1), QStringLiteral("report.txt"));
  EXPECT_EQ(MinimizeName(QStringLiteral("docs/a/report.txt"), metrics,
                         width(QStringLiteral(".../a/report.txt"))),
            QStringLiteral(".../a/report.txt"));
  // A string without separators is returned unchanged, however narrow the width.
  const QString plain = QStringLiteral("Scanning directories");
  EXPECT_EQ(MinimizeName(plain, metrics, 5), plain);
}

TEST_F(WindowUtilsTest, ScalePointForFormScalesBothCoordinates)
{
  QWidget form;
  form.show();
  // Both overloads scale each coordinate through ScaleForForm independently, negative values
  // included.
  for (const QPoint p : {QPoint(0, 0), QPoint(7, -13), QPoint(96, 100)}) {
    const QPoint expected(ScaleForForm(p.x(), &form), ScaleForForm(p.y(), &form));
    EXPECT_EQ(ScalePointForForm(p, &form), expected);
    EXPECT_EQ(ScalePointForForm(p.x(), p.y(), &form), expected);
  }
}

TEST_F(WindowUtilsTest, ScaleImageRedrawsThePictureAtTheLabelsSizeFromTheStepOn)
{
  QLabel label;
  label.resize(40, 20);
  label.setPixmap(Filled({16, 16}, Qt::red));

  // A step below the threshold, or a decrease, leaves the picture at its own size.
  ScaleImage(&label, 96, 110);  // below the step
  EXPECT_EQ(label.pixmap().size(), QSize(16, 16));
  ScaleImage(&label, 120, 96);  // a decrease
  EXPECT_EQ(label.pixmap().size(), QSize(16, 16));

  // At 96 to 120 the picture is redrawn at the label's 40 × 20 size, not at 16 × 120 / 96.
  ScaleImage(&label, 96, 120);
  ASSERT_EQ(label.pixmap().size(), QSize(40, 20));
  EXPECT_EQ(CentreColour(label.pixmap()), QColor(Qt::red));

  QLabel empty;  // no picture: nothing to redraw
  empty.resize(40, 20);
  // A label without a picture, and a null label, are both left alone without failing.
  ScaleImage(&empty, 96, 144);
  EXPECT_TRUE(empty.pixmap().isNull());
  ScaleImage(nullptr, 96, 144);
}

TEST_F(WindowUtilsTest, FitClientToButtonEndsTheClientAreaAMarginAfterTheButton)
{
  QWidget form;
  form.resize(400, 300);
  auto *panel = new QWidget(&form);
  panel->setGeometry(10, 20, 200, 100);
  auto *cancel = new QPushButton(panel);
  cancel->setGeometry(50, 30, 75, 25);
  // Width and height both end a 5-pixel margin past the button, mapped through its panel: 10 + 50
  // + 75 + 5 = 140 across and 20 + 30 + 25 + 5 = 80 down.
  FitClientToButton(&form, cancel, 5);
  EXPECT_EQ(form.size(), QSize(10 + 50 + 75 + 5, 20 + 30 + 25 + 5));
}
