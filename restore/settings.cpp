#include "restore/settings.h"

#include "core/history.h"
#include "core/inifile.h"
#include "core/paths.h"
#include "core/startup.h"
#include "engine/filters/textfilter.h"

namespace {

const QString PerMille = QStringLiteral("\u2030");

QString Key(const char *Name)
{
  return QString::fromLatin1(Name);
}

}  // namespace

void TRestoreSettings::Load(const TUnicodeIniFile &Ini, const QString &UserPath,
                            const QDate &Today, int ScreenPpi)
{
  const QString s = Key(ConfigSection);
  auto readInt = [&](const char *Name, int Default) { return Ini.ReadInteger(s, Key(Name), Default); };
  auto readBool = [&](const char *Name, bool Default) { return Ini.ReadBool(s, Key(Name), Default); };
  auto readText = [&](const char *Name, const QString &Default) {
    return Ini.ReadString(s, Key(Name), Default);
  };

  HasPosition = Ini.ValueExists(s, Key("Top")) && Ini.ValueExists(s, Key("Left"));
  Top = readInt("Top", 0);
  Left = readInt("Left", 0);
  PixelsPerInch = readInt("PixelsPerInch", ScreenPpi);
  Height = readInt("Height", 0);
  Width = readInt("Width", 0);
  HasSize = PixelsPerInch == ScreenPpi && Height > 0 && Width > 0;
  Split = readText("Split", QString());
  Source = readText("Source", QString());
  Target = readText("Target", UserPath);
  Mode = readInt("Mode", rmDirectory);
  ReadProtected = readBool("ReadProtected", true);
  ArchiveBit = readBool("ArchiveBit", false);
  Unpack = readInt("Unpack", 0);
  SubDirs = readBool("SubDirs", true);
  EmptyDirs = readBool("EmptyDirs", false);
  Timespan = readInt("Timespan", 2);
  IgnoreDst = readBool("IgnoreDst", false);
  BakCopies = readInt("BakCopies", 0);
  BakSuffix = readText("BakSuffix", Key(DefaultBakSuffix));
  BakDate = DayNumberToDate(readInt("BakDate", DateToDayNumber(Today)));
  RestoreDate = DayNumberToDate(readInt("RestoreDate", DateToDayNumber(Today)));
  SubDirMask = readText("SubDirMask", QStringLiteral("*.*"));
  DriveID = readText("DriveID", QString());
  FilterMode = readInt("FilterMode", 0);
  Filter = readText("Filter", QString());
  ZipDir = readBool("ZipDir", false);
  LastZipArchive = readText("LastZipArchive", QString());

  LoadHistoryFromIni(Ini, Key(SourceHistorySection), QString(), SourceHistory, HistoryLength, false);
  LoadHistoryFromIni(Ini, Key(ZipHistorySection), QString(), ZipHistory, HistoryLength, false);
  LoadHistoryFromIni(Ini, Key(DestHistorySection), QString(), DestHistory, HistoryLength, false);
}

void TRestoreSettings::Save(TUnicodeIniFile &Ini, const QString &ProgramName,
                            const QString &Version) const
{
  const QString s = Key(ConfigSection);
  auto writeInt = [&](const char *Name, int Value) { Ini.WriteInteger(s, Key(Name), Value); };
  auto writeBool = [&](const char *Name, bool Value) { Ini.WriteBool(s, Key(Name), Value); };
  auto writeText = [&](const char *Name, const QString &Value) {
    Ini.WriteString(s, Key(Name), Value);
  };

  Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramName);
  Ini.WriteProgramInfo(QStringLiteral("Version"), Version);
  writeInt("Top", Top);
  writeInt("Left", Left);
  writeInt("Height", Height);
  writeInt("Width", Width);
  writeInt("PixelsPerInch", PixelsPerInch);
  writeText("Split", Split);
  writeText("Source", Source);
  writeText("Target", Target);
  writeInt("Mode", Mode);
  writeBool("ReadProtected", ReadProtected);
  writeBool("ArchiveBit", ArchiveBit);
  writeInt("Unpack", Unpack);
  writeBool("SubDirs", SubDirs);
  writeBool("EmptyDirs", EmptyDirs);
  writeInt("Timespan", Timespan);
  writeBool("IgnoreDst", IgnoreDst);
  writeInt("BakCopies", BakCopies);
  writeText("BakSuffix", BakSuffix);
  writeInt("BakDate", DateToDayNumber(BakDate));
  writeInt("RestoreDate", DateToDayNumber(RestoreDate));
  writeText("SubDirMask", SubDirMask);
  writeText("DriveID", DriveID);
  writeInt("FilterMode", FilterMode);
  writeText("Filter", Filter);
  writeBool("ZipDir", ZipDir);
  writeText("LastZipArchive", LastZipArchive);

  SaveHistoryToIni(Ini, Key(SourceHistorySection), QString(), true, SourceHistory, false);
  SaveHistoryToIni(Ini, Key(ZipHistorySection), QString(), true, ZipHistory, false);
  SaveHistoryToIni(Ini, Key(DestHistorySection), QString(), true, DestHistory, false);
}

void TRestoreSettings::ApplyToFilter(TTextFilter &AFilter) const
{
  const int mode = FilterMode & 7;
  AFilter.SetMode(mode == fmInclude || mode == fmExclude ? TFilterMode(mode) : fmOff);
  AFilter.SetRegular((FilterMode & 8) != 0);
  QString text = Filter;
  if (text.isEmpty() || text == QStringLiteral("*.*"))
    text = AFilter.MatchAll();
  try {
    AFilter.SetFilter(text);
  } catch (const EFilterError &) {
    // The filter lets everything pass until a valid text is set.
  }
  if (!AFilter.Regular() && (AFilter.Filter() == QStringLiteral("*") || AFilter.Filter() == QStringLiteral("*.*")))
    AFilter.SetMode(fmOff);
}

void TRestoreSettings::TakeFromFilter(const TTextFilter &AFilter)
{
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
  if (text.isEmpty()) {
    width = 800;
  } else if (const qsizetype mark = text.indexOf(PerMille); mark >= 0) {
    const int value = text.left(mark).trimmed().toInt(&ok);
    if (ok)
      width = value * panel / 1000;
  } else {
    const int value = text.toInt(&ok);
    if (ok)
      width = value;
  }
  if (2 * width < panel || 5 * width > 4 * panel)
    width = 800 * panel / 1000;
  return int(width);
}

QString SplitText(int ListWidth, int PanelWidth)
{
  const int perMille = PanelWidth > 0 ? int(qint64(ListWidth) * 1000 / PanelWidth) : 800;
  return QString::number(perMille) + PerMille;
}
