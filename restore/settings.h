// The settings of the restore program: the file Mendral.ini (a UTF-16 INI file), section
// [Config] with every key and default, the program entries and the history sections. Read once
// when the window is created, written once when it closes.
#pragma once

#include "core/backupnames.h"
#include "core/fileutils.h"

#include <QDate>
#include <QString>
#include <QStringList>

class TTextFilter;
class TUnicodeIniFile;

// Restore modes of the directory page.
enum TRestoreMode { rmFiles = 0, rmDirectory = 1, rmSchedule = 2 };

// Bits of the key "Unpack".
enum TUnpackBits { ubGz = 1, ubZip = 2, ubCreationTime = 4 };

inline constexpr char ConfigSection[] = "Config";
inline constexpr char SourceHistorySection[] = "Source";
inline constexpr char ZipHistorySection[] = "ZipArchives";
inline constexpr char DestHistorySection[] = "Destination";
inline constexpr char FilterHistorySection[] = "FileFilter";
inline constexpr char DirDialogSection[] = "DirDialog";

struct TRestoreSettings {
  // Window: a missing position is "as designed" (HasPosition false); the client size is taken
  // only when it was written at the pixels per inch of the screen now in use.
  bool HasPosition = false;
  int Top = 0, Left = 0;
  bool HasSize = false;
  int Height = 0, Width = 0;
  int PixelsPerInch = 96;
  QString Split;  // as stored; see ZipListWidth
  QString Source;
  QString Target;
  int Mode = rmDirectory;
  bool ReadProtected = true;
  bool ArchiveBit = false;
  int Unpack = 0;
  bool SubDirs = true;
  bool EmptyDirs = false;
  int Timespan = 2;
  bool IgnoreDst = false;
  int BakCopies = 0;
  QString BakSuffix = QString::fromLatin1(DefaultBakSuffix);
  QDate BakDate;
  QDate RestoreDate;
  QString SubDirMask = QStringLiteral("*.*");
  QString DriveID;
  int FilterMode = 0;  // bits 0-2 the filter mode, bit 3 regular expressions
  QString Filter;
  bool ZipDir = false;
  QString LastZipArchive;
  // History sections.
  QStringList SourceHistory, ZipHistory, DestHistory;

  // Reads [Config] and the histories. UserPath is the default target, Today the default of both
  // dates, ScreenPpi the pixels per inch of the screen in use.
  void Load(const TUnicodeIniFile &Ini, const QString &UserPath, const QDate &Today,
            int ScreenPpi);
  // Writes [Config], the program entries and the histories into Ini (the caller saves it).
  void Save(TUnicodeIniFile &Ini, const QString &ProgramName, const QString &Version) const;

  // The filter of the directory and schedule modes from FilterMode and Filter: an empty text or
  // "*.*" is the match-all text, an invalid text is ignored (the filter lets everything pass),
  // and a mask filter "*" has mode fmOff.
  void ApplyToFilter(TTextFilter &Filter) const;
  // FilterMode and Filter from the filter.
  void TakeFromFilter(const TTextFilter &Filter);
};

// The width of the zip file list from the stored "Split" value: an empty value gives 800
// pixels, "N‰" N per mille of PanelWidth, another integer pixels, an unreadable number
// FallbackWidth (the "Width" value read before). A result below half the panel or above four
// fifths of it becomes 800 per mille of the panel.
int ZipListWidth(const QString &Split, int PanelWidth, int FallbackWidth);
// The stored form of a list width: its per mille of the panel followed by "‰".
QString SplitText(int ListWidth, int PanelWidth);
