/*
 * Maps Windows code-page numbers to iconv character-set names and builds the sorted list of pages
 * this system's iconv can decode. A fixed table pairs each page with a description and up to two
 * iconv names. CodePageCharset looks a page up and probes its names with iconv_open.
 * GetCodePageList runs that probe for every table row on each call, so its cost grows with the
 * table. It then translates the descriptions, sorts the entries and drops duplicates.
 */
#include "core/gui/codepages.h"

#include "core/translation.h"

#include <algorithm>
#include <iterator>

#include <iconv.h>

namespace {

// One table row. Each page number appears in one row only, so a lookup can stop at the first
// match.
struct TCodePageInfo {
  uint32_t CodePage;
  // The untranslated description; GetCodePageList translates it through TranslateIn when it builds
  // the list.
  const char *Name;
  // iconv names to try, in order; the list ends with nullptr.
  const char *Charsets[3];
};

// The Windows code pages that iconv can be asked for, with their descriptions.
constexpr TCodePageInfo kCodePages[] = {
    {37, N_("IBM EBCDIC - U.S./Canada"), {"IBM037", "CP037", nullptr}},
    {437, N_("OEM - United States"), {"CP437", nullptr}},
    {500, N_("IBM EBCDIC - International"), {"IBM500", nullptr}},
    {737, N_("OEM - Greek 437G"), {"CP737", nullptr}},
    {775, N_("OEM - Baltic"), {"CP775", nullptr}},
    {850, N_("OEM - Multilingual Latin I"), {"CP850", nullptr}},
    {852, N_("OEM - Latin II"), {"CP852", nullptr}},
    {855, N_("OEM - Cyrillic"), {"CP855", nullptr}},
    {857, N_("OEM - Turkish"), {"CP857", nullptr}},
    {858, N_("OEM - Multilingual Latin I + Euro"), {"CP858", "IBM858", nullptr}},
    {860, N_("OEM - Portuguese"), {"CP860", nullptr}},
    {861, N_("OEM - Icelandic"), {"CP861", nullptr}},
    {862, N_("OEM - Hebrew"), {"CP862", nullptr}},
    {863, N_("OEM - Canadian French"), {"CP863", nullptr}},
    {864, N_("OEM - Arabic"), {"CP864", nullptr}},
    {865, N_("OEM - Nordic"), {"CP865", nullptr}},
    {866, N_("OEM - Russian"), {"CP866", nullptr}},
    {869, N_("OEM - Modern Greek"), {"CP869", nullptr}},
    {874, N_("ANSI/OEM - Thai"), {"WINDOWS-874", "CP874", nullptr}},
    {875, N_("IBM EBCDIC - Modern Greek"), {"IBM875", "CP875", nullptr}},
    {932, N_("ANSI/OEM - Japanese Shift-JIS"), {"CP932", "WINDOWS-31J", nullptr}},
    {936, N_("ANSI/OEM - Simplified Chinese GBK"), {"CP936", "GBK", nullptr}},
    {949, N_("ANSI/OEM - Korean"), {"CP949", "UHC", nullptr}},
    {950, N_("ANSI/OEM - Traditional Chinese Big5"), {"CP950", "BIG5", nullptr}},
    {1026, N_("IBM EBCDIC - Turkish (Latin-5)"), {"IBM1026", "CP1026", nullptr}},
    {1250, N_("ANSI - Central Europe"), {"WINDOWS-1250", nullptr}},
    {1251, N_("ANSI - Cyrillic"), {"WINDOWS-1251", nullptr}},
    {1252, N_("ANSI - Latin I"), {"WINDOWS-1252", nullptr}},
    {1253, N_("ANSI - Greek"), {"WINDOWS-1253", nullptr}},
    {1254, N_("ANSI - Turkish"), {"WINDOWS-1254", nullptr}},
    {1255, N_("ANSI - Hebrew"), {"WINDOWS-1255", nullptr}},
    {1256, N_("ANSI - Arabic"), {"WINDOWS-1256", nullptr}},
    {1257, N_("ANSI - Baltic"), {"WINDOWS-1257", nullptr}},
    {1258, N_("ANSI/OEM - Viet Nam"), {"WINDOWS-1258", nullptr}},
    {1361, N_("Korean - Johab"), {"JOHAB", "CP1361", nullptr}},
    {10000, N_("MAC - Roman"), {"MACINTOSH", nullptr}},
    {10007, N_("MAC - Cyrillic"), {"MAC-CYRILLIC", "MACCYRILLIC", nullptr}},
    {20127, N_("US-ASCII"), {"US-ASCII", nullptr}},
    {20866, N_("Russian - KOI8-R"), {"KOI8-R", nullptr}},
    {21866, N_("Ukrainian - KOI8-U"), {"KOI8-U", nullptr}},
    {28591, N_("ISO 8859-1 Latin I"), {"ISO-8859-1", nullptr}},
    {28592, N_("ISO 8859-2 Central Europe"), {"ISO-8859-2", nullptr}},
    {28593, N_("ISO 8859-3 Latin 3"), {"ISO-8859-3", nullptr}},
    {28594, N_("ISO 8859-4 Baltic"), {"ISO-8859-4", nullptr}},
    {28595, N_("ISO 8859-5 Cyrillic"), {"ISO-8859-5", nullptr}},
    {28596, N_("ISO 8859-6 Arabic"), {"ISO-8859-6", nullptr}},
    {28597, N_("ISO 8859-7 Greek"), {"ISO-8859-7", nullptr}},
    {28598, N_("ISO 8859-8 Hebrew"), {"ISO-8859-8", nullptr}},
    {28599, N_("ISO 8859-9 Turkish"), {"ISO-8859-9", nullptr}},
    {28603, N_("ISO 8859-13 Estonian"), {"ISO-8859-13", nullptr}},
    {28605, N_("ISO 8859-15 Latin 9"), {"ISO-8859-15", nullptr}},
    {51932, N_("EUC - Japanese"), {"EUC-JP", nullptr}},
    {51949, N_("EUC - Korean"), {"EUC-KR", nullptr}},
    {54936, N_("GB18030 Simplified Chinese"), {"GB18030", nullptr}},
    {65000, N_("UTF-7"), {"UTF-7", nullptr}},
    {65001, N_("UTF-8"), {"UTF-8", nullptr}},
};

// True when iconv can open a converter from Charset to UTF-16LE. The descriptor is closed at once,
// because only the converter's existence matters here.
bool CanConvertFrom(const char *Charset)
{
  iconv_t cd = iconv_open("UTF-16LE", Charset);
  // iconv_open reports failure with the value (iconv_t)-1, not with a null handle.
  if (cd == iconv_t(-1))
    return false;
  iconv_close(cd);
  return true;
}

}  // namespace

QByteArray CodePageCharset(uint32_t CodePage)
{
  for (const TCodePageInfo &info : kCodePages) {
    if (info.CodePage != CodePage)
      continue;
    // The names are probed in order and the first accepted one wins. For 858, "CP858" is tried
    // before "IBM858".
    for (const char *const *charset = info.Charsets; *charset; ++charset)
      if (CanConvertFrom(*charset))
        return QByteArray(*charset);
    // The page is known but iconv accepts none of its names. Later rows are not searched, because
    // no other row holds this page.
    return {};
  }
  return {};
}

bool GetCodePageList(TCodePageList &Target, const QString &FirstEntry)
{
  // The list is built locally and assigned to Target only on success, so a false result leaves
  // Target as it was.
  TCodePageList list;
  if (!FirstEntry.isEmpty())
    list.append({QLatin1Char(' ') + FirstEntry, 0});
  bool any = false;
  for (const TCodePageInfo &info : kCodePages) {
    // Pages that iconv cannot decode are left out. A non-empty FirstEntry alone does not count as
    // success.
    if (CodePageCharset(info.CodePage).isEmpty())
      continue;
    any = true;
    list.append({QStringLiteral("%1 - (%2)").arg(TranslateIn(UnitsDomain, info.Name)).arg(info.CodePage),
                 info.CodePage});
  }
  if (!any)
    return false;
  // A stable sort keeps entries with equal text (ignoring case) in table order, so std::unique
  // below keeps the first of them.
  std::stable_sort(list.begin(), list.end(), [](const TCodePageEntry &a, const TCodePageEntry &b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  // A sorted list holds each text once.
  list.erase(std::unique(list.begin(), list.end(),
                         [](const TCodePageEntry &a, const TCodePageEntry &b) {
                           return a.Name.compare(b.Name, Qt::CaseInsensitive) == 0;
                         }),
             list.end());
  Target = list;
  return true;
}
