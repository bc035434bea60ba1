/*
 * Maps the TObjectFormat and TContentType index enums to their GUIDs, file extensions and content
 * kinds. FormatTable and ContentTable are indexed by enum value, and the GUID arrays are built
 * once, on first use, as function-local statics. Format GUIDs come either from a protocol code
 * through ObjectFormatGuidOfCode or from a literal GUID, while content GUIDs are version 5 UUIDs
 * of a fixed namespace and the table name. Lookups by GUID scan linearly and fall back to
 * ofUnknown or ctUnknown. An out-of-range index gives a null GUID, an empty text or false.
 */
#include "devices/devicetables.h"

#include <array>

namespace {

// A format code of the media transfer protocol, or a GUID of its own.
struct TFormatEntry {
  // A code of 0 marks an entry whose GUID is taken from the Guid text instead of being computed.
  uint16_t Code;  // 0: Guid holds the GUID
  const char *Guid;
  // An empty extension is never matched by ObjectFormatOfExtension, which returns early for an
  // empty text.
  const char *Extension;
};

// In the order of TObjectFormat.
const std::array<TFormatEntry, ObjectFormatCount> FormatTable = {{
    {0x3000, nullptr, ""},
    {0x3002, nullptr, "txt"},
    {0x3003, nullptr, ""},
    {0x3004, nullptr, "txt"},
    {0x3005, nullptr, "html"},
    {0x3006, nullptr, "dpof"},
    {0x3007, nullptr, "aiff"},
    {0x3008, nullptr, "wav"},
    {0x3009, nullptr, "mp3"},
    {0x300A, nullptr, "avi"},
    {0x300B, nullptr, "mpeg"},
    {0x300C, nullptr, "asf"},
    {0x3801, nullptr, "jpg"},
    {0x3802, nullptr, "tiffep"},
    {0x3803, nullptr, "flashpix"},
    {0x3804, nullptr, "bmp"},
    {0x3805, nullptr, "ciff"},
    {0x3807, nullptr, "gif"},
    {0x3808, nullptr, "jfif"},
    {0x3809, nullptr, "pcd"},
    {0x380A, nullptr, "pict"},
    {0x380B, nullptr, "png"},
    {0x380D, nullptr, "tiff"},
    {0x380E, nullptr, "tiffit"},
    {0x380F, nullptr, "jp2"},
    {0x3810, nullptr, "jpx"},
    {0xB881, nullptr, "wim"},
    {0xB901, nullptr, "wma"},
    {0xB981, nullptr, "wmv"},
    {0xBA10, nullptr, "wpl"},
    {0xBA11, nullptr, "m3u"},
    {0xBA12, nullptr, "mpl"},
    {0xBA13, nullptr, "asx"},
    {0xBA14, nullptr, "pls"},
    {0xBA06, nullptr, ""},
    {0xBA0B, nullptr, ""},
    {0xBE02, nullptr, "vcs"},
    {0xBE03, nullptr, "ics"},
    {0xBB81, nullptr, ""},
    {0xBB82, nullptr, "vcf"},
    {0xBB83, nullptr, "vcf"},
    {0, "{077232ED-102C-4638-9C22-83F142BFC822}", "ico"},
    {0xBA82, nullptr, "xml"},
    {0xB903, nullptr, "aac"},
    {0xB904, nullptr, "aax"},
    {0xB906, nullptr, "flac"},
    {0xB902, nullptr, "ogg"},
    {0xB982, nullptr, "mp4"},
    {0, "{30ABA7AC-6FFD-4C23-A359-3E9B52F3F1C8}", "m4a"},
    {0xB983, nullptr, "mp2"},
    {0xBA83, nullptr, "doc"},
    {0xBA84, nullptr, "chm"},
    {0xBA85, nullptr, "xls"},
    {0xBA86, nullptr, "pps"},
    {0xB102, nullptr, ""},
    {0xB103, nullptr, "x509"},
    {0xB104, nullptr, "wfc"},
    {0xB984, nullptr, "3gp"},
    {0, "{E5172730-F971-41EF-A10B-2271A0019D7A}", "gpa"},
    {0x3001, nullptr, ""},
}};

// In the order of TContentType: the names the content-type GUIDs are made from, and whether
// objects of the type are files.
struct TContentEntry {
  const char *Name;
  bool File;
};
// File decides IsFileContentType; folders, albums and similar containers are marked false.
const std::array<TContentEntry, ContentTypeCount> ContentTable = {{
    {"all", false},
    {"functional-object", false},
    {"folder", false},
    {"image", true},
    {"document", true},
    {"contact", true},
    {"contact-group", false},
    {"audio", true},
    {"video", true},
    {"television", true},
    {"playlist", true},
    {"mixed-content-album", false},
    {"audio-album", false},
    {"image-album", false},
    {"video-album", false},
    {"memo", true},
    {"email", true},
    {"appointment", false},
    {"task", false},
    {"program", true},
    {"generic-file", true},
    {"calendar", true},
    {"generic-message", true},
    {"network-association", false},
    {"certificate", true},
    {"wireless-profile", false},
    {"media-cast", true},
    {"section", false},
    {"unspecified", true},
}};

// The namespace of the name-based content-type GUIDs.
const QUuid ContentNamespace(QStringLiteral("{5B0C3E61-7A41-4F0E-9D2B-6C1E8F3A2D47}"));

const std::array<QUuid, ContentTypeCount> &ContentGuids()
{
  static const std::array<QUuid, ContentTypeCount> guids = [] {
    std::array<QUuid, ContentTypeCount> result;
    // ctUnknown gets a literal GUID. Every index from 1 on is derived from its table name, so the
    // same name always yields the same GUID.
    result[ctUnknown] = QUuid(QStringLiteral("{80E170D2-1055-4A3E-B952-82CC4F8A8689}"));
    for (int i = 1; i < ContentTypeCount; ++i)
      result[i] = QUuid::createUuidV5(ContentNamespace, QByteArray(ContentTable[i].Name));
    return result;
  }();
  return guids;
}

const std::array<QUuid, ObjectFormatCount> &FormatGuids()
{
  static const std::array<QUuid, ObjectFormatCount> guids = [] {
    std::array<QUuid, ObjectFormatCount> result;
    for (int i = 0; i < ObjectFormatCount; ++i)
      result[i] = FormatTable[i].Code != 0 ? ObjectFormatGuidOfCode(FormatTable[i].Code)
                                           : QUuid(QString::fromLatin1(FormatTable[i].Guid));
    return result;
  }();
  return guids;
}

}  // namespace

QUuid ContentTypeGuid(TContentType Type)
{
  return Type >= 0 && Type < ContentTypeCount ? ContentGuids()[Type] : QUuid();
}

QUuid ObjectFormatGuid(TObjectFormat Format)
{
  return Format >= 0 && Format < ObjectFormatCount ? FormatGuids()[Format] : QUuid();
}

QUuid ObjectFormatGuidOfCode(uint16_t Code)
{
  // The code fills the top 16 bits of the first field, and all other fields are fixed, so 0x3009
  // gives a first field of 0x30090000.
  return QUuid(uint(Code) << 16, 0xAE6C, 0x4804, 0x98, 0xBA, 0xC5, 0x7B, 0x46, 0x96, 0x5F, 0xE7);
}

TContentType ContentTypeIndex(const QUuid &Guid)
{
  const auto &guids = ContentGuids();
  // The first matching index wins; a GUID that is not in the table gives ctUnknown.
  for (int i = 0; i < ContentTypeCount; ++i)
    if (guids[i] == Guid)
      return TContentType(i);
  return ctUnknown;
}

TObjectFormat ObjectFormatIndex(const QUuid &Guid)
{
  const auto &guids = FormatGuids();
  for (int i = 0; i < ObjectFormatCount; ++i)
    if (guids[i] == Guid)
      return TObjectFormat(i);
  return ofUnknown;
}

QString ObjectFormatExtension(TObjectFormat Format)
{
  return Format >= 0 && Format < ObjectFormatCount
             ? QString::fromLatin1(FormatTable[Format].Extension)
             : QString();
}

bool IsFileContentType(TContentType Type)
{
  return Type >= 0 && Type < ContentTypeCount && ContentTable[Type].File;
}

TObjectFormat ObjectFormatOfExtension(const QString &Ext)
{
  // The comparison ignores case, so "JPG" and "jpg" give the same format.
  const QString ext = Ext.toLower();
  if (ext.isEmpty())
    return ofUnknown;
  // "txt" and "vcf" appear in two table rows each; fixing them here keeps the result independent
  // of table order.
  if (ext == u"txt")
    return ofText;
  if (ext == u"vcf")
    return ofVCard3;
  // Common spellings that are not in the table are mapped here to their table format.
  static const struct {
    const char16_t *Ext;
    TObjectFormat Format;
  } others[] = {{u"jpeg", ofExif}, {u"htm", ofHtml}, {u"tif", ofTiff},
                {u"mpg", ofMpeg},  {u"m4v", ofMp4},  {u"3gpp", of3Gp}};
  for (const auto &other : others)
    if (ext == QStringView(other.Ext))
      return other.Format;
  for (int i = 0; i < ObjectFormatCount; ++i)
    if (ext == QLatin1String(FormatTable[i].Extension))
      return TObjectFormat(i);
  return ofUnknown;
}

TContentType ContentTypeOfFormat(TObjectFormat Format)
{
  switch (Format) {
    case ofExif:
    case ofTiffEp:
    case ofFlashPix:
    case ofBmp:
    case ofCamImg:
    case ofGif:
    case ofJpgInterchange:
    case ofPtCloudData:
    case ofPict:
    case ofPng:
    case ofTiff:
    case ofTiffIt:
    case ofJp2:
    case ofJpX:
    case ofWinImg:
    case ofIcon:
      return ctImage;
    case ofAudioInterchange:
    case ofWave:
    case ofMp3:
    case ofWma:
    case ofAdvAudioCoding:
    case ofAudible:
    case ofFlac:
    case ofOgg:
    case ofM4a:
    case ofMp2:
    case of3Gpa:
      return ctAudio;
    case ofAvi:
    case ofMpeg:
    case ofAdvStream:
    case ofWmv:
    case ofMp4:
    case of3Gp:
      return ctVideo;
    case ofWplPlaylist:
    case ofM3uPlaylist:
    case ofMplPlaylist:
    case ofAsxPlaylist:
    case ofPlsPlaylist:
      return ctPlayList;
    case ofText:
    case ofHtml:
    case ofXml:
    case ofMSWord:
    case ofCompiledHtml:
    case ofMSExel:
    case ofMSPowerpoint:
      return ctDocument;
    case ofVCard2:
    case ofVCard3:
      return ctContact;
    case ofVCalendar:
    case ofICalendar:
      return ctCalendar;
    case ofExecutable:
      return ctProgram;
    default:
      // Every format not listed above, ofUnknown among them, counts as a generic file.
      return ctGenericFile;
  }
}

QString PowerSourceName(uint32_t PowerSource)
{
  static const char *const names[] = {"Battery", "External"};
  // 0 gives "Battery" and 1 gives "External"; any other value gives an empty text.
  return PowerSource < std::size(names) ? QString::fromLatin1(names[PowerSource]) : QString();
}

QString DeviceTypeName(uint32_t DeviceType)
{
  static const char *const names[] = {"Generic",       "Camera", "Media Player",
                                      "Phone",         "Video",  "Personal Information Manager",
                                      "Audio Recorder"};
  // The value is an index into names; 7 or above gives an empty text.
  return DeviceType < std::size(names) ? QString::fromLatin1(names[DeviceType]) : QString();
}
