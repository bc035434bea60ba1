#include "engine/formats/zip/zipnames.h"

#include "core/codepage.h"
#include "core/safename.h"
#include "engine/formats/zip/zipformat.h"
#include "core/paths.h"

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const QByteArray &Bytes)
{
  const auto *p = reinterpret_cast<const uint8_t *>(Bytes.constData());
  const qsizetype n = Bytes.size();
  for (qsizetype i = 0; i < n;) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n)
      return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// Hosts of "version made by" whose names are in an OEM code page: MS-DOS/FAT, OS/2 HPFS, NTFS,
// VFAT. ZipHostUnknown counts as another host.
bool IsOemHost(int Host)
{
  return Host == 0 || Host == 6 || Host == 11 || Host == 14;
}

}  // namespace

QString DecodeZipName(const QByteArray &Bytes, uint16_t Flag, int Host,
                      const QByteArray &UnicodeName)
{
  // UTF-8 as a file name: a leading byte-order mark is kept, a byte that is not UTF-8 too
  QString name;
  if (Flag & zipformat::FlagUtf8)
    name = NameFromNative(Bytes);
  else if (!UnicodeName.isNull())
    name = NameFromNative(UnicodeName);
  else if (!IsOemHost(Host) && (Host != ZipHostUnknown || IsValidUtf8(Bytes)))
    name = NameFromNative(Bytes);  // a Unix writer's bytes, UTF-8 or not
  else
    name = OemToString(Bytes);
  name.replace(u'\\', u'/');
  return name;
}

QString ListedZipName(const QString &Decoded)
{
  // a NUL ends a name where text becomes bytes; such a name is never extracted (the name check
  // refuses it) and is listed with the mark that invalid UTF-8 gets
  QString name = RemoveDrive(Decoded);
  name.replace(QChar(0), QChar(QChar::ReplacementCharacter));
  return name;
}

bool IsSafeZipMemberName(const QString &Name)
{
  QString check = Name;
  if (check.endsWith(u'/'))
    check.chop(1);
  return IsSafeRelativeName(check);
}

bool IsOemName(const QString &Name)
{
  return IsOemText(Name);
}

bool IsByteName(const QString &Name) { return platform::HoldsEscapedBytes(Name); }

QByteArray ZipNameBytes(const QString &Name, bool &Utf8)
{
  if (IsByteName(Name)) {
    Utf8 = false;
    return NativeFileName(Name);
  }
  Utf8 = !IsOemText(Name);
  return Utf8 ? Name.toUtf8() : StringToOem(Name);
}
