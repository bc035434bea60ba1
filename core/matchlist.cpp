/*
 * Keeps FItems sorted by FCs and free of equal names: LowerBound's binary search finds where a
 * name belongs for IndexOf, Add and Remove, while AddAll sorts once after appending.
 */
#include "core/matchlist.h"

#include <algorithm>

qsizetype TMatchList::LowerBound(const QString &Name) const
{
  auto it = std::lower_bound(
      FItems.begin(), FItems.end(), Name,
      [this](const QString &a, const QString &b) { return a.compare(b, FCs) < 0; });
  return it - FItems.begin();
}

qsizetype TMatchList::IndexOf(const QString &Name) const
{
  qsizetype i = LowerBound(Name);
  // Only the slot lower_bound returns can hold an equal name; e.g. items a, c and name b give 1,
  // and c differs, so -1.
  return i < FItems.size() && FItems[i].compare(Name, FCs) == 0 ? i : -1;
}

bool TMatchList::Add(const QString &Name)
{
  qsizetype i = LowerBound(Name);
  if (i < FItems.size() && FItems[i].compare(Name, FCs) == 0)
    return false;
  FItems.insert(i, Name);
  return true;
}

qsizetype TMatchList::AddAll(const QStringList &Names)
{
  const qsizetype before = FItems.size();
  FItems.append(Names);
  // Stable: of equal names the one there before, else the first given, stays.
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const QString &a, const QString &b) { return a.compare(b, FCs) < 0; });
  // unique keeps the first of each run of equal neighbours, the one the stable sort left first.
  FItems.erase(
      std::unique(FItems.begin(), FItems.end(),
                  [this](const QString &a, const QString &b) { return a.compare(b, FCs) == 0; }),
      FItems.end());
  return FItems.size() - before;
}

bool TMatchList::Remove(const QString &Name)
{
  qsizetype i = IndexOf(Name);
  if (i < 0)
    return false;
  FItems.removeAt(i);
  return true;
}

void TMatchList::SetCommaText(const QString &Text)
{
  FItems.clear();
  // Add skips duplicates, so "a, A" leaves one item under the default case-insensitive compare.
  for (const QString &s : Text.split(u',', Qt::SkipEmptyParts))
    if (!s.trimmed().isEmpty())
      Add(s.trimmed());
}
