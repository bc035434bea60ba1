// The text file behind the viewer: loading in bounded pieces, the choice of encoding, and
// writing the file back in its own encoding after a part of the text was deleted. No widgets.
//
// A file of any size can be opened: at most MaxBytes of it are read, in pieces of 1 MiB, and
// decoded; a larger file is shown in part (its end, or its beginning when the caller asked for a
// line from the top), cut at line breaks, and TLoadedText::Partial() says so.
//
// The encoding: a code page chosen by the caller; else a byte-order mark of UTF-8, UTF-16LE or
// UTF-16BE; else UTF-8 when the bytes are valid UTF-8, else the system's ANSI code page
// (Windows-1252). Zero bytes are removed from every text except UTF-16 (an ANSI text written as
// UTF-16 without mark then reads without gaps). Line breaks (CR LF, LF or a lone CR) become "\n"
// in the text; the file's own break (the first one found) is kept for the write-back.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdint>

// The default limit of the bytes read of one file.
inline constexpr qint64 DefaultMaxLoadBytes = qint64(32) << 20;
// The Windows code page of the system's ANSI texts.
inline constexpr uint32_t AnsiCodePage = 1252;

enum TTextEncodingKind {
  teCodePage,  // a single- or multi-byte Windows code page (TTextEncoding::CodePage)
  teUtf8,
  teUtf16LE,
  teUtf16BE,
};

struct TTextEncoding {
  TTextEncodingKind Kind = teCodePage;
  uint32_t CodePage = AnsiCodePage;  // for teCodePage
  int BomSize = 0;                   // bytes of the byte-order mark at the start of the file
  QString LineBreak = QStringLiteral("\r\n");

  bool operator==(const TTextEncoding &) const = default;
};

struct TLoadOptions {
  uint32_t CodePage = 0;  // 0: automatic
  bool FromEnd = true;    // a file larger than MaxBytes: its end (else its beginning)
  qint64 MaxBytes = DefaultMaxLoadBytes;
};

struct TLoadedText {
  QString FileName;
  QString Text;  // the decoded part, line breaks as "\n"
  TTextEncoding Encoding;
  qint64 FileSize = 0;
  qint64 Start = 0;  // the bytes [Start, End) of the file were decoded into Text
  qint64 End = 0;
  // The chosen code page could not decode the file; the ANSI code page was used instead.
  bool CodePageFailed = false;

  // Only a part of the file is in Text.
  bool Partial() const { return Start > Encoding.BomSize || End < FileSize; }
  // The number of lines as a list of lines counts them: a text that ends with a line break has
  // no empty last line.
  int LineCount() const;
};

// Loads FileName as the options say. False, with Result emptied but for its FileName, when the
// file does not exist or cannot be read.
bool LoadTextFile(const QString &FileName, const TLoadOptions &Options, TLoadedText &Result);

// Replaces the bytes Loaded was decoded from by NewText (line breaks "\n"), encoded as Loaded
// was, and keeps the rest of the file (its byte-order mark, and the parts not loaded) as it is.
// The file is replaced atomically; a failure leaves it unchanged. On success Loaded describes
// the new content. False with ErrorText on failure.
bool WriteBackText(TLoadedText &Loaded, const QString &NewText, QString &ErrorText);

// Text encoded in Encoding (line breaks as Encoding's), without byte-order mark.
QByteArray EncodeText(const QString &Text, const TTextEncoding &Encoding);
