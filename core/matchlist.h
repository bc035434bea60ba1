// A sorted list of names without duplicates, compared with or without regard to case: the
// extension and folder lists of the programs and the lists merged from Quillory's settings.
#pragma once

#include <QString>
#include <QStringList>

class TMatchList {
 public:
  explicit TMatchList(Qt::CaseSensitivity Cs = Qt::CaseInsensitive) : FCs(Cs) {}

  // False when the name is there already.
  bool Add(const QString &Name);
  // Adds every name of Names that is not there yet (of names equal to each other the first),
  // sorting the list once: a long list costs what sorting it costs. The number of names added.
  qsizetype AddAll(const QStringList &Names);
  bool Remove(const QString &Name);
  bool Contains(const QString &Name) const { return IndexOf(Name) >= 0; }
  qsizetype IndexOf(const QString &Name) const;
  void Clear() { FItems.clear(); }
  qsizetype Count() const { return FItems.size(); }
  bool IsEmpty() const { return FItems.isEmpty(); }
  const QStringList &Items() const { return FItems; }
  // Replaces the content by the items of a comma-separated text (blanks around items dropped).
  void SetCommaText(const QString &Text);

 private:
  qsizetype LowerBound(const QString &Name) const;
  QStringList FItems;
  Qt::CaseSensitivity FCs;
};
