/*
 * Holds either one regular expression or a separator-split list of file masks. CompileMasks parses
 * the list into FItems and FAnd, and it runs again whenever the mask or the separator changes, so
 * matching never has to re-split the text. SetFilter reads Value as a pattern or as a mask list,
 * depending on FRegExp at the moment of the call, and it stores the match-all value before it
 * throws. MatchesFilter chooses the regular expression or MatchesMaskList and then inverts the
 * answer for fmExclude.
 */
#include "engine/filters/textfilter.h"

#include "core/translation.h"

#include <QStringList>

namespace {

const QString RegExpMatchAll = QStringLiteral(".");
const QString MaskMatchAll = QStringLiteral("*");

}  // namespace

TTextFilter::TTextFilter(bool AIsFileFilter, bool AIgnoreCase)
    : FIsFileFilter(AIsFileFilter), FIgnoreCase(AIgnoreCase)
{
  // setPattern keeps the pattern options, so every later pattern that SetFilter sets stays
  // case-insensitive as well.
  if (FIgnoreCase)
    FRegEx.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
  Reset();
}

void TTextFilter::Reset()
{
  FRegExp = false;
  FMode = fmOff;
  FMask = MaskMatchAll;
  // FRegEx is left untouched, and the list "*" compiles to a single item that matches every text.
  CompileMasks();
}

void TTextFilter::Assign(const TTextFilter &AFilter)
{
  if (&AFilter == this)
    return;
  FRegExp = AFilter.FRegExp;
  FMode = AFilter.FMode;
  FMask = AFilter.FMask;
  FSep = AFilter.FSep;
  // FItems are rebuilt from the copied mask and separator rather than copied from AFilter.
  CompileMasks();
}

QString TTextFilter::Filter() const
{
  return FRegExp ? FRegEx.pattern() : FMask;
}

QString TTextFilter::MatchAll() const
{
  return FRegExp ? RegExpMatchAll : MaskMatchAll;
}

void TTextFilter::SetSeparator(QChar ASep)
{
  FSep = ASep;
  CompileMasks();
}

void TTextFilter::SetFilter(const QString &Value)
{
  if (FRegExp) {
    if (Value.isEmpty()) {
      FRegEx.setPattern(RegExpMatchAll);
      return;
    }
    FRegEx.setPattern(Value);
    if (!FRegEx.isValid()) {
      // The filter is reset to "." before the throw, so after a bad pattern it still works and
      // matches every text.
      FRegEx.setPattern(RegExpMatchAll);
      throw EFilterError(U_("Illegal regular expression!"));
    }
    FRegEx.optimize();
    return;
  }

  if (Value.isEmpty()) {
    FMask = MaskMatchAll;
    CompileMasks();
    return;
  }
  // Empty parts are kept, so "a||b" gives "a", "", "b", and joining restores the empty item in its
  // place.
  QStringList items = Value.split(FSep);
  if (FIsFileFilter) {
    // Empty items stay empty: they select nothing, so they get no extension either.
    for (QString &item : items)
      if (!item.isEmpty() && !HasFileExtension(item))
        item += QStringLiteral(".*");
  }
  for (const QString &item : std::as_const(items)) {
    // Items are checked after ".*" is added, and one bad item discards the whole list and leaves
    // "*".
    if (!IsValidMask(item)) {
      FMask = MaskMatchAll;
      CompileMasks();
      throw EFilterError(U_("Illegal mask!"));
    }
  }
  FMask = items.join(FSep);
  CompileMasks();
}

void TTextFilter::CompileMasks()
{
  FItems.clear();
  QStringView rest(FMask);
  // Only the list's first character can be "+"; in "a|+b" the "+" belongs to the mask "+b".
  FAnd = rest.startsWith(u'+');
  if (FAnd)
    rest = rest.mid(1);
  for (QStringView item : rest.split(FSep)) {
    if (item.isEmpty())
      continue;
    const bool negated = item.startsWith(u'!');
    if (negated)
      item = item.mid(1);
    // EndsWithDot is tested after "!" is removed, so "!*." is a negated mask for names without
    // extension.
    FItems.push_back({TFileMask(item), negated, item.endsWith(u'.')});
  }
}

bool TTextFilter::MatchesMaskList(const QString &AText) const
{
  // A list without items, or with empty items only, matches everything.
  if (FItems.empty())
    return true;
  const bool noExtension = FIsFileFilter && !HasFileExtension(AText);
  for (const TItem &item : FItems) {
    bool result = false;
    // An invalid mask stays false and is not negated, so it fails an AND list and is skipped in an
    // OR list.
    if (item.Mask.IsValid()) {
      if (noExtension && item.EndsWithDot)
        result = item.Mask.Matches(QString(AText + u'.'));
      else
        result = item.Mask.Matches(AText);
      // Inequality acts as XOR: a negated item passes exactly the texts its mask rejects.
      result = result != item.Negated;
    }
    if (FAnd && !result)
      return false;
    if (!FAnd && result)
      return true;
  }
  // The loop ends without returning only when an AND list had no failing item (true) or an OR list
  // had no passing item (false).
  return FAnd;
}

bool TTextFilter::MatchesFilter(const QString &AText) const
{
  if (FMode == fmOff)
    return true;
  const bool matches = FRegExp ? FRegEx.match(AText).hasMatch() : MatchesMaskList(AText);
  return FMode == fmExclude ? !matches : matches;
}
