/*
 * Converts between the task files' XML date-time and duration texts and the object model's values:
 * day counts from DayZero whose fraction is the time of day, and second counts. Reading goes
 * through ReadNextNumber, which consumes S number by number. EncodeDateTime builds the day count,
 * and DateTimeToQDateTime and QDateTimeToDateTime cross to local QDateTime. Throughout, 0 means
 * "no date-time" and an empty text means "nothing". Duration sums saturate at MaxSeconds through
 * SaturatedAdd.
 */
#include "scheduling/datetexts.h"

#include "core/format.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

// Day 0 of TDateTime: a date-time counts whole days from here, plus the fraction of the day.
const QDate DayZero(1899, 12, 30);
constexpr uint32_t MaxSeconds = std::numeric_limits<uint32_t>::max();

// Adds in 64 bits and clamps, so 0xFFFFFF00 + 0x200 gives 0xFFFFFFFF rather than wrapping.
uint32_t SaturatedAdd(uint32_t A, uint64_t B)
{
  const uint64_t sum = uint64_t(A) + B;
  return sum > MaxSeconds ? MaxSeconds : uint32_t(sum);
}

}  // namespace

QString CountText(const QString &One, const QString &Many, int Count)
{
  return TryFormat(Count == 1 ? One : Many, {Count});
}

uint32_t ReadNextNumber(QString &S)
{
  if (S.isEmpty())
    return 0;
  qsizetype i = 0;
  // With no digit, i runs to the end, so the whole of S is removed and 0 returned.
  while (i < S.size() && !(S[i] >= u'0' && S[i] <= u'9'))
    ++i;
  uint64_t value = 0;
  bool overflow = false;
  while (i < S.size() && S[i] >= u'0' && S[i] <= u'9') {
    value = value * 10 + (S[i].unicode() - u'0');
    // Clamping keeps value * 10 within 64 bits; the loop still consumes every remaining digit.
    if (value > MaxSeconds)
      overflow = true, value = MaxSeconds;
    ++i;
  }
  S.remove(0, i);
  return overflow ? MaxSeconds : uint32_t(value);
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second)
{
  const QDate date(Year, Month, Day);
  // Any rejected input gives 0, the "no date-time" value.
  if (!date.isValid() || Year < 1 || Hour > 23 || Minute > 59 || Second > 59)
    return 0;
  // For example, 1900-01-01 12:00:00 is 2 days after DayZero plus 43200 / 86400, so 2.5.
  return double(DayZero.daysTo(date)) + (Hour * 3600 + Minute * 60 + Second) / 86400.0;
}

QDateTime DateTimeToQDateTime(TDateTime DateTime)
{
  return DateTime == 0 ? QDateTime() : DateTimeToLocalQDateTime(DateTime);
}

TDateTime QDateTimeToDateTime(const QDateTime &DateTime)
{
  if (!DateTime.isValid())
    return 0;
  const QDateTime local = DateTime.toLocalTime();
  const QTime t = local.time();
  return EncodeDateTime(local.date().year(), local.date().month(), local.date().day(), t.hour(),
                        t.minute(), t.second());
}

TXmlDateTime XmlToDateTimeEx(const QString &S)
{
  TXmlDateTime result;
  if (S.isEmpty())
    return result;
  QString rest = S;
  // The six numbers are year, month, day, hour, minute and second; ReadNextNumber gives 0 for any
  // missing one.
  uint32_t n[6];
  for (uint32_t &v : n)
    v = ReadNextNumber(rest);
  // Values above 9999 are rejected here, so the int() casts below never see a clamped 0xFFFFFFFF.
  for (uint32_t v : n)
    if (v > 9999)
      return result;
  const TDateTime value =
      EncodeDateTime(int(n[0]), int(n[1]), int(n[2]), int(n[3]), int(n[4]), int(n[5]));
  // EncodeDateTime also returns 0 for 1899-12-30 00:00:00 itself, so only that date may pass with
  // a 0.
  if (value == 0 && !(n[0] == 1899 && n[1] == 12 && n[2] == 30))
    return result;
  result.DateTime = value;
  // Text that does not match the zone pattern below still sets HasSuffix but leaves the wall-clock
  // value unconverted.
  result.HasSuffix = !rest.isEmpty();
  if (!result.HasSuffix)
    return result;
  // A zone designator or an offset names an instant; fractional seconds alone do not.
  static const QRegularExpression zone(
      QStringLiteral("^(?:[.,]\\d+)?\\s*(?:(Z)|([+-])(\\d{2}):?(\\d{2}))\\s*$"),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = zone.match(rest);
  if (!m.hasMatch())
    return result;
  int offsetSeconds = 0;
  // An empty first group means an offset matched, not "Z"; "-05:30" gives -(5 * 3600 + 30 * 60) =
  // -19800.
  if (m.captured(1).isEmpty()) {
    offsetSeconds = (m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60) *
                    (m.captured(2) == QLatin1String("-") ? -1 : 1);
  }
  const QDateTime wall = DateTimeToQDateTime(value);
  const QDateTime instant(wall.date(), wall.time(), QTimeZone(offsetSeconds));
  // The instant is shown on the local clock and encoded back into a local day count.
  result.DateTime = QDateTimeToDateTime(instant.toLocalTime());
  result.Instant = true;
  return result;
}

TDateTime XmlToDateTime(const QString &S) { return XmlToDateTimeEx(S).DateTime; }

QString DateTimeToXml(TDateTime DateTime, bool WithZone)
{
  // Covers 0, the "no date-time" value, and any negative day count.
  if (DateTime < 1.0)
    return QString();
  const QDateTime local = DateTimeToQDateTime(DateTime);
  // The date and time of day as they stand, also one the local clock skips (summer time begins
  // over it), which a local time would move on by the stretch skipped; with its zone, such a
  // time takes the offset after the change, as a boundary on the wall clock does.
  double day = std::trunc(DateTime);
  qint64 ms = std::llround((DateTime - day) * 86400000.0);
  // Rounding can reach a full day, e.g. a fraction of 0.9999999999; it carries to the next day so
  // the QTime stays valid.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += 1.0;
  }
  const QDateTime wall(QDate(1899, 12, 30).addDays(qint64(day)),
                       QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::UTC);
  QString text = (wall.isValid() ? wall : local).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (WithZone) {
    // The offset is -12600 for "-03:30": 210 minutes, written as 3 hours and 30 minutes.
    const int offset = local.offsetFromUtc();
    if (offset == 0) {
      text += u'Z';
    } else {
      const int minutes = std::abs(offset) / 60;
      text += QStringLiteral("%1%2:%3")
                  .arg(QChar(offset < 0 ? u'-' : u'+'))
                  .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                  .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    }
  }
  return text;
}

QString DateTimeToText(TDateTime DateTime)
{
  if (DateTime < 36526.0)  // 2000-01-01
    return QString();
  const QDateTime local = DateTimeToQDateTime(DateTime);
  const QLocale locale;
  QString text = locale.toString(local.date(), QLocale::ShortFormat);
  if (local.time() != QTime(0, 0))
    text += u' ' + locale.toString(local.time(), QLocale::LongFormat);
  return text;
}

QString DateTimeToText(const QDateTime &DateTime)
{
  if (!DateTime.isValid() || DateTime.date() < QDate(2000, 1, 1))
    return QString();
  const QLocale locale;
  QString text = locale.toString(DateTime.date(), QLocale::ShortFormat);
  if (DateTime.time() != QTime(0, 0)) {
    // The locale's long time format with the zone of the date-time, never the local one.
    QString format = locale.timeFormat(QLocale::LongFormat);
    // In a Qt time format "t" is the zone's abbreviation; it is appended when the locale's format
    // lacks it.
    if (!format.contains(u't'))
      format += QStringLiteral(" t");
    text += u' ' + locale.toString(DateTime, format);
  }
  return text;
}

uint32_t XmlDurationToSeconds(const QString &S)
{
  if (S.isEmpty() || S[0].toUpper() != u'P')
    return 0;
  QString rest = S.mid(1);
  uint32_t result = 0;
  bool inTime = false;
  // Each pass takes either the "T" that starts the time part or one number with its unit letter.
  while (!rest.isEmpty()) {
    const QChar first = rest[0].toUpper();
    if (first == u'T') {
      inTime = true;
      rest.remove(0, 1);
      continue;
    }
    if (!first.isDigit())
      return 0;
    const uint32_t n = ReadNextNumber(rest);
    // A number with no unit after it makes the whole text read 0.
    if (rest.isEmpty())
      return 0;
    const QChar unit = rest[0].toUpper();
    rest.remove(0, 1);
    // "D" counts only before "T", and "H", "M" and "S" only after it. "PT1H30M" gives 3600 + 1800
    // = 5400, while "P1H" gives 0.
    if (!inTime && unit == u'D')
      result = SaturatedAdd(result, uint64_t(n) * 86400);
    else if (inTime && unit == u'H')
      result = SaturatedAdd(result, uint64_t(n) * 3600);
    else if (inTime && unit == u'M')
      result = SaturatedAdd(result, uint64_t(n) * 60);
    else if (inTime && unit == u'S')
      result = SaturatedAdd(result, n);
    else
      return 0;  // years, months, weeks, or a unit out of place
  }
  return result;
}

QString SecondsToXmlDuration(uint32_t Seconds)
{
  if (Seconds == 0)
    return QString();
  QString text = QStringLiteral("P");
  // For example, 90061 gives "P1D" and then the remaining 3661 seconds as "T1H1M1S".
  if (Seconds >= 86400)
    text += QString::number(Seconds / 86400) + u'D';
  const uint32_t rest = Seconds % 86400;
  if (rest != 0) {
    text += u'T';
    if (rest / 3600)
      text += QString::number(rest / 3600) + u'H';
    if (rest % 3600 / 60)
      text += QString::number(rest % 3600 / 60) + u'M';
    if (rest % 60)
      text += QString::number(rest % 60) + u'S';
  }
  return text;
}

TWinTaskCompatibility GetTaskCompatibility() { return tcWin10; }

QString DequoteText(const QString &S, QChar Q)
{
  if (S.isEmpty() || S[0] != Q)
    return S;
  QString read;
  qsizetype i = 1;
  bool closed = false;
  while (i < S.size()) {
    if (S[i] == Q) {
      // A doubled quote inside the text stands for one quote character.
      if (i + 1 < S.size() && S[i + 1] == Q) {
        read += Q;
        i += 2;
        continue;
      }
      // The first single quote ends the reading; anything after it is not part of the result.
      closed = true;
      break;
    }
    read += S[i++];
  }
  const bool wholly = S.size() >= 2 && S.endsWith(Q);
  // An unclosed text, or one whose quoted part is empty, is kept as it is unless it ends with Q:
  // "'a''b'" gives "a'b", "'abc" stays "'abc", and "''" gives "".
  if ((read.isEmpty() || !closed) && !wholly)
    return S;
  return read;
}
