// The code pages a text can be read in, for the code-page choosers of the text viewers. Pages are
// the Windows code-page numbers; each is decoded through iconv, and a page counts as installed
// when iconv can convert from it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// One entry of a code-page list: the text shown and the page (0 for an entry without one).
struct TCodePageEntry {
  QString Name;
  uint32_t CodePage = 0;

  bool operator==(const TCodePageEntry &) const = default;
};
using TCodePageList = QList<TCodePageEntry>;

// The iconv name of a Windows code page that iconv can convert from, such as "WINDOWS-1252" for
// 1252 or "CP850" for 850; empty for a page that is unknown here or that iconv lacks.
QByteArray CodePageCharset(uint32_t CodePage);

// Fills Target with the installed code pages, sorted by name (ignoring case): each entry is
// "<name> - (<page>)", such as "ANSI - Latin I - (1252)", with the page. A non-empty FirstEntry
// comes first, with a leading blank and page 0 (" Automatic"). True when at least one page is
// installed; otherwise false and Target is unchanged.
bool GetCodePageList(TCodePageList &Target, const QString &FirstEntry);
