// Lists of recent entries ("history lists") and their storage in INI sections, and the
// numbered sections and keys that other lists are stored in.
//
// A history is stored in one section under the keys Prefix + index, counted from 0 ("History0",
// "History1", ...; the prefix is "History" when none is given); entry 0 is the most recent.
// With ConvQuotes every double quote of an entry is stored as "#" and every "#" read back
// becomes a double quote, so that a stored value never begins or ends with a quote.
#pragma once

#include "core/inifile.h"

#include <QString>
#include <QStringList>

// The default maximum number of entries of a history.
inline constexpr int HistoryLength = 50;

// When the section exists (holds entries): List is cleared and receives the non-empty values of
// the keys Prefix0 .. Prefix(Count-1), in order. When it does not, List stays as it is.
void LoadHistoryFromIni(const TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                        QStringList &List, int Count, bool ConvQuotes);
// The same on FileName opened for reading.
void LoadHistoryFromFile(const QString &FileName, const QString &Section, const QString &Prefix,
                         QStringList &List, int Count, bool ConvQuotes);
// LoadHistoryFromFile with Count = HistoryLength.
void LoadHistory(const QString &FileName, const QString &Section, const QString &Prefix,
                 QStringList &List, bool ConvQuotes);

// With Erase the section is removed first. The first min(Count, List size) entries are written
// as Prefix0, Prefix1, ...; other keys of the section stay unless Erase is set. Nothing is
// written to disk here: the INI object is the caller's.
void SaveHistoryToIni(TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                      bool Erase, const QStringList &List, int Count, bool ConvQuotes);
// SaveHistoryToIni with Count = HistoryLength.
void SaveHistoryToIni(TUnicodeIniFile &Ini, const QString &Section, const QString &Prefix,
                      bool Erase, const QStringList &List, bool ConvQuotes);
// Opens FileName for writing (keeping its other content), stores the history with Count and
// writes the file at once; raises EWriteError when the file cannot be written.
void SaveHistoryToFile(const QString &FileName, const QString &Section, const QString &Prefix,
                       bool Erase, const QStringList &List, int Count, bool ConvQuotes);
// SaveHistoryToFile with Count = HistoryLength.
void SaveHistory(const QString &FileName, const QString &Section, const QString &Prefix,
                 bool Erase, const QStringList &List, bool ConvQuotes);

// Puts Text at the top of List. An empty Text changes nothing. An entry equal to Text (compared
// with Sensitivity) moves to the top and takes Text's spelling; otherwise Text is inserted at the
// top, after the last entry was dropped when the list already held MaxCount or more entries.
void AddToHistory(QStringList &List, const QString &Text, int MaxCount,
                  Qt::CaseSensitivity Sensitivity = Qt::CaseInsensitive);
// AddToHistory with MaxCount = HistoryLength, without regard to case.
void AddToHistoryDefault(QStringList &List, const QString &Text);

// ---- Numbered lists ------------------------------------------------------------------------

// The indices below Count, ascending, whose name Prefix + IntToZeroStr(index, Digits) stands
// among Names (section names or key names of an INI file), compared without regard to case.
// A list of numbered sections or keys is read through it, so the work follows what the file
// holds, not a count stored in it.
QList<int> NumberedNames(const QStringList &Names, const QString &Prefix, int Digits, int Count);
