// What the objects of a portable device are: content types, object formats with their file
// extensions, and the names of power sources and device types.
//
// Content types and formats are identified by GUIDs, as devices describe them. The formats that
// the media transfer protocol numbers are the GUIDs {XXXX0000-AE6C-4804-98BA-C57B46965FE7}
// built from the format code; three formats have GUIDs of their own. No program on this system
// reads content-type GUIDs from outside, so apart from "all content" they are our own,
// name-based (UUID version 5) and fixed.
#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>

enum TContentType : int {
  ctUnknown,
  ctFunctionalObject,
  ctFolder,
  ctImage,
  ctDocument,
  ctContact,
  ctContactGroup,
  ctAudio,
  ctVideo,
  ctTelevision,
  ctPlayList,
  ctMixedContentAlbum,
  ctAudioAlbum,
  ctImageAlbum,
  ctVideoAlbum,
  ctMemo,
  ctEmail,
  ctAppointment,
  ctTask,
  ctProgram,
  ctGenericFile,
  ctCalendar,
  ctGenericMessage,
  ctNetworkAssociation,
  ctTypeCertificate,
  ctWirelessProfile,
  ctMediaCast,
  ctSection,
  ctUnspecified
};
inline constexpr int ContentTypeCount = ctUnspecified + 1;

enum TObjectFormat : int {
  ofUnknown,
  ofScript,
  ofExecutable,
  ofText,
  ofHtml,
  ofDigPrintOrder,
  ofAudioInterchange,
  ofWave,
  ofMp3,
  ofAvi,
  ofMpeg,
  ofAdvStream,
  ofExif,
  ofTiffEp,
  ofFlashPix,
  ofBmp,
  ofCamImg,
  ofGif,
  ofJpgInterchange,
  ofPtCloudData,
  ofPict,
  ofPng,
  ofTiff,
  ofTiffIt,
  ofJp2,
  ofJpX,
  ofWinImg,
  ofWma,
  ofWmv,
  ofWplPlaylist,
  ofM3uPlaylist,
  ofMplPlaylist,
  ofAsxPlaylist,
  ofPlsPlaylist,
  ofAbstractContactGroup,
  ofAbstractMediaCast,
  ofVCalendar,
  ofICalendar,
  ofAbstractContact,
  ofVCard2,
  ofVCard3,
  ofIcon,
  ofXml,
  ofAdvAudioCoding,
  ofAudible,
  ofFlac,
  ofOgg,
  ofMp4,
  ofM4a,
  ofMp2,
  ofMSWord,
  ofCompiledHtml,
  ofMSExel,
  ofMSPowerpoint,
  ofNetworkAssoc,
  ofX509Ceritficate,
  ofMSWfc,
  of3Gp,
  of3Gpa,
  ofPropsOnly
};
inline constexpr int ObjectFormatCount = ofPropsOnly + 1;

// The GUID of a content type or format.
QUuid ContentTypeGuid(TContentType Type);
QUuid ObjectFormatGuid(TObjectFormat Format);
// The GUID of a format numbered by the media transfer protocol.
QUuid ObjectFormatGuidOfCode(uint16_t Code);
// The position of the first table entry equal to Guid; ctUnknown / ofUnknown when none is.
TContentType ContentTypeIndex(const QUuid &Guid);
TObjectFormat ObjectFormatIndex(const QUuid &Guid);

// The extension (without dot) of a format's files; empty for some formats.
QString ObjectFormatExtension(TObjectFormat Format);
// True for the content types whose objects are files.
bool IsFileContentType(TContentType Type);

// The format of a file named with extension Ext (without dot, any case): the first format
// with that extension (for "txt" plain text, for "vcf" vCard 3), plus the common other
// spellings jpeg, htm, tif, mpg, m4v and 3gpp; ofUnknown otherwise.
TObjectFormat ObjectFormatOfExtension(const QString &Ext);
// The content type of a file of Format: image, audio, video, play list, document, contact,
// calendar, program; ctGenericFile for the rest.
TContentType ContentTypeOfFormat(TObjectFormat Format);

// "Battery", "External" (power source 0, 1) and the device types 0..6; empty past the tables.
QString PowerSourceName(uint32_t PowerSource);
QString DeviceTypeName(uint32_t DeviceType);
