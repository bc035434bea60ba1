/*
 * Reads and writes TRestoreSettings through one key table built by SettingsTable, so Load and Save
 * go through the same keys in the same order and differ only in the run-time defaults given to it.
 * Load then works out HasPosition and HasSize from what the file held. ApplyToFilter and
 * TakeFromFilter unpack and pack the mode bits and text of a TTextFilter. ZipListWidth and
 * SplitText turn the stored Split text into a pixel width and back.
 */
#include "restore/settings.h"

#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/startup.h"
#include "engine/filters/textfilter.h"
#include "program/settingsfile.h"

namespace {

// The per-mille sign that marks a Split value as a share of the panel rather than pixels.
const QString PerMille = QStringLiteral("\u2030");

QString Key(const char *Name)
{
  return QString::fromLatin1(Name);
}

// The keys of [Config] and the history sections, in the order the file holds them; a missing key
// gives the default, some known only at run time (the user's folder, today, the screen's pixels
// per inch).
TSettingsTable<TRestoreSettings> SettingsTable(const QString &UserPath, const QDate &Today,
                                               int ScreenPpi)
{
  using S = TRestoreSettings;
  const QString c = Key(ConfigSection);
  return TSettingsTable<S>()
      .Int(c, QStringLiteral("Top"), &S::Top, 0)
      .Int(c, QStringLiteral("Left"), &S::Left, 0)
      .Int(c, QStringLiteral("Height"), &S::Height, 0)
      .Int(c, QStringLiteral("Width"), &S::Width, 0)
      .Int(c, QStringLiteral("PixelsPerInch"), &S::PixelsPerInch, ScreenPpi)
      .Text(c, QStringLiteral("Split"), &S::Split, QString())
      .Text(c, QStringLiteral("Source"), &S::Source, QString())
      .Text(c, QStringLiteral("Target"), &S::Target, UserPath)
      .Int(c, QStringLiteral("Mode"), &S::Mode, rmDirectory)
      .Bool(c, QStringLiteral("ReadProtected"), &S::ReadProtected, true)
      .Bool(c, QStringLiteral("ArchiveBit"), &S::ArchiveBit, false)
      .Int(c, QStringLiteral("Unpack"), &S::Unpack, 0)
      .Bool(c, QStringLiteral("SubDirs"), &S::SubDirs, true)
      .Bool(c, QStringLiteral("EmptyDirs"), &S::EmptyDirs, false)
      .Int(c, QStringLiteral("Timespan"), &S::Timespan, 2)
      .Bool(c, QStringLiteral("IgnoreDst"), &S::IgnoreDst, false)
      .Int(c, QStringLiteral("BakCopies"), &S::BakCopies, 0)
      .Text(c, QStringLiteral("BakSuffix"), &S::BakSuffix, Key(DefaultBakSuffix))
      .Date(c, QStringLiteral("BakDate"), &S::BakDate, Today)
      .Date(c, QStringLiteral("RestoreDate"), &S::RestoreDate, Today)
      .Text(c, QStringLiteral("SubDirMask"), &S::SubDirMask, QStringLiteral("*.*"))
      .Text(c, QStringLiteral("DriveID"), &S::DriveID, QString())
      .Int(c, QStringLiteral("FilterMode"), &S::FilterMode, 0)
      .Text(c, QStringLiteral("Filter"), &S::Filter, QString())
      .Bool(c, QStringLiteral("ZipDir"), &S::ZipDir, false)
      .Text(c, QStringLiteral("LastZipArchive"), &S::LastZipArchive, QString())
      .List(Key(SourceHistorySection), QString(), &S::SourceHistory, {}, HistoryLength)
      .List(Key(ZipHistorySection), QString(), &S::ZipHistory, {}, HistoryLength)
      .List(Key(DestHistorySection), QString(), &S::DestHistory, {}, HistoryLength);
}

}  // namespace

void TRestoreSettings::Load(const TUnicodeIniFile &Ini, const QString &UserPath,
                            const QDate &Today, int ScreenPpi)
{
  // Every field is filled: a key missing from the file takes the table's default, so Top and Left
  // read as 0 when absent.
  SettingsTable(UserPath, Today, ScreenPpi).Load(Ini, *this);
  const QString c = Key(ConfigSection);
  // The position counts only when both keys were written; a file holding only Top leaves the
  // window where it was designed.
  HasPosition =
      Ini.ValueExists(c, QStringLiteral("Top")) && Ini.ValueExists(c, QStringLiteral("Left"));
  // A size written at another resolution is dropped, such as 120 in the file against a 96 screen.
  // A missing Height or Width reads as 0 and also gives false. A missing PixelsPerInch defaults to
  // ScreenPpi and so passes.
  HasSize = PixelsPerInch == ScreenPpi && Height > 0 && Width > 0;
}

void TRestoreSettings::Save(TUnicodeIniFile &Ini, const QString &ProgramName,
                            const QString &Version) const
{
  Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
  Ini.WriteProgramInfo(QStringLiteral("Version"), Version);
  // The defaults known at run time do not matter when writing.
  SettingsTable(QString(), QDate(), 0).Store(Ini, *this);
}

void TRestoreSettings::ApplyToFilter(TTextFilter &AFilter) const
{
  // Bits 0-2 hold the mode and bit 3 the regular-expression flag: FilterMode 9 gives mode 1,
  // regular. Any mode other than fmInclude or fmExclude becomes fmOff.
  const int mode = FilterMode & 7;
  AFilter.SetMode(mode == fmInclude || mode == fmExclude ? TFilterMode(mode) : fmOff);
  AFilter.SetRegular((FilterMode & 8) != 0);
  QString text = Filter;
  // An empty text and "*.*" both stand for matching everything, in the filter's own match-all
  // form.
  if (text.isEmpty() || text == QStringLiteral("*.*"))
    text = AFilter.MatchAll();
  try {
    AFilter.SetFilter(text);
  } catch (const EFilterError &) {
    // The filter lets everything pass until a valid text is set.
  }
  // A plain mask of "*" or "*.*" excludes or includes nothing, so the filter is switched off.
  // Regular expressions are not checked this way.
  if (!AFilter.Regular() && (AFilter.Filter() == QStringLiteral("*") || AFilter.Filter() == QStringLiteral("*.*")))
    AFilter.SetMode(fmOff);
}

void TRestoreSettings::TakeFromFilter(const TTextFilter &AFilter)
{
  // This is the reverse of ApplyToFilter's packing: the mode in the low bits, 8 added when
  // regular.
  FilterMode = int(AFilter.Mode()) | (AFilter.Regular() ? 8 : 0);
  Filter = AFilter.Filter();
}

int ZipListWidth(const QString &Split, int PanelWidth, int FallbackWidth)
{
  // 64 bits: a width read from the file may be any number and must not overflow the checks.
  qint64 width = FallbackWidth;
  const qint64 panel = PanelWidth;
  const QString text = Split.trimmed();
  bool ok = false;
  // The 800 here is pixels, not per mille. It is still checked against the panel below, so with a
  // 2000-pixel panel it becomes 1600.
  if (text.isEmpty()) {
    width = 800;
  } else if (const qsizetype mark = text.indexOf(PerMille); mark >= 0) {
    // The product is taken in 64 bits, so a large stored N cannot overflow before the range check.
    // With "750‰" and a 1000-pixel panel this gives 750.
    const int value = text.left(mark).trimmed().toInt(&ok);
    if (ok)
      width = value * panel / 1000;
  } else {
    const int value = text.toInt(&ok);
    if (ok)
      width = value;
  }
  // The width must lie between half the panel and four fifths of it. With panel 1000, 400 fails
  // (800 < 1000) and 850 fails (4250 > 4000); both become 800. An unreadable number that kept
  // FallbackWidth is checked the same way.
  if (2 * width < panel || 5 * width > 4 * panel)
    width = 800 * panel / 1000;
  return int(width);
}

QString SplitText(int ListWidth, int PanelWidth)
{
  // Integer division rounds down: 733 of 1000 gives 733. A panel of 0 or less gives 800 instead of
  // dividing by zero.
  const int perMille = PanelWidth > 0 ? int(qint64(ListWidth) * 1000 / PanelWidth) : 800;
  return QString::number(perMille) + PerMille;
}
