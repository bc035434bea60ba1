// Date, time and duration texts of task definitions: the XML date-time and duration forms the
// task files keep, and the date-times (days since 1899-12-30, local wall clock) and second
// counts the object model works in. None of these routines raises on bad input.
#pragma once

#include "core/fileutils.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// What XmlToDateTime read: the local wall-clock date-time, and whether the text went on after
// the seconds (fractional seconds, "Z" or an offset).
struct TXmlDateTime {
  TDateTime DateTime = 0;
  bool HasSuffix = false;
  bool Instant = false;  // the suffix was "Z" or an offset: DateTime was converted
};

// The levels of task definition the service understands.
enum TWinTaskCompatibility { tcAT, tcXP, tcVista, tcWin7, tcWin10 };

// TryFormat of One when Count is 1, else of Many, with Count as the only argument.
QString CountText(const QString &One, const QString &Many, int Count);

// Takes the next number out of S: skips what is not a decimal digit, reads the digits that
// follow and deletes everything up to them from S. No digit gives 0 (S then becomes empty); a
// number beyond 32 bits gives 0xFFFFFFFF. An empty S gives 0 and stays.
uint32_t ReadNextNumber(QString &S);

// Reads an XML date-time text ("2024-03-05T08:30:00", any non-digits between the six numbers,
// missing numbers 0). A text that goes on after the seconds with fractional seconds, "Z" or an
// offset (+01:00, -0500) names an instant: it is converted to the local wall clock, with the
// local offset that holds at that instant. An invalid date-time gives 0 and false.
TXmlDateTime XmlToDateTimeEx(const QString &S);
TDateTime XmlToDateTime(const QString &S);

// The XML text of a local date-time: "YYYY-MM-DDThh:mm:ss", with WithZone followed by "Z" or
// the local offset in force at that date-time ("+01:00"). Empty for dates below 1.0.
QString DateTimeToXml(TDateTime DateTime, bool WithZone);

// The date in the user's short date format and the time in the long time format, separated by
// a blank, the time left out at midnight; empty before 2000-01-01.
QString DateTimeToText(TDateTime DateTime);
// The same of a date-time in its own zone, the time followed by the zone's abbreviation; empty
// for an invalid one.
QString DateTimeToText(const QDateTime &DateTime);

// XML duration texts and seconds. Reading takes days, hours, minutes and seconds ("P1DT6H" is
// 108000); years, months and weeks have no fixed length and make the text read 0. Sums stop at
// 0xFFFFFFFF. Writing gives the shortest text ("P1DT6H", "PT1H30M", "P2D"), 0 the empty text.
uint32_t XmlDurationToSeconds(const QString &S);
QString SecondsToXmlDuration(uint32_t Seconds);

// The definition level new tasks get: every level is served here, so the highest.
TWinTaskCompatibility GetTaskCompatibility();

// Removes one level of the quote character Q: a wholly quoted text loses its quotes and its
// doubled inner quotes become single; other texts stay as they are (see the .cpp).
QString DequoteText(const QString &S, QChar Q);

// Conversions between the class library's date-time (local wall clock) and QDateTime in local
// time. 0 stands for "no date-time" and converts to an invalid QDateTime and back.
QDateTime DateTimeToQDateTime(TDateTime DateTime);
TDateTime QDateTimeToDateTime(const QDateTime &DateTime);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second);
