#include "dialogs/textfile.h"

#include "core/codepage.h"
#include "core/gui/codepages.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/savefile.h"

#include <QFile>
#include <QtEndian>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

namespace {

constexpr qint64 PieceSize = qint64(1) << 20;
// How far the search for a line break at the edge of a partial window reaches.
constexpr qint64 BreakSearchSize = qint64(64) << 10;
constexpr uint32_t Utf8CodePage = 65001;

// The iconv name of an encoding; empty for the ANSI code page, which AnsiToString decodes
// (iconv rejects its five unassigned bytes).
QByteArray Charset(const TTextEncoding &Encoding)
{
  switch (Encoding.Kind) {
    case teUtf8:
      return "UTF-8";
    case teUtf16LE:
      return "UTF-16LE";
    case teUtf16BE:
      return "UTF-16BE";
    case teCodePage:
      break;
  }
  return Encoding.CodePage == AnsiCodePage ? QByteArray() : CodePageCharset(Encoding.CodePage);
}

bool IsUtf16(const TTextEncoding &Encoding)
{
  return Encoding.Kind == teUtf16LE || Encoding.Kind == teUtf16BE;
}

// Text as UTF-16 bytes in either byte order.
QByteArray ToUtf16(const QString &Text, bool BigEndian)
{
  QByteArray out(Text.size() * 2, Qt::Uninitialized);
  auto *bytes = reinterpret_cast<uchar *>(out.data());
  for (qsizetype i = 0; i < Text.size(); ++i) {
    if (BigEndian)
      qToBigEndian<quint16>(Text[i].unicode(), bytes + 2 * i);
    else
      qToLittleEndian<quint16>(Text[i].unicode(), bytes + 2 * i);
  }
  return out;
}

// How a run of iconv ended.
enum class TIconvEnd { Done, Incomplete, Invalid };

// Converts Input through Handle and appends the result to Output. Rest receives the number of
// input bytes left unconverted at an incomplete character (Incomplete) or at a sequence the
// source has not (Invalid). With Substitute set an invalid unit of that many bytes becomes "?"
// and the run goes on.
TIconvEnd RunIconv(iconv_t Handle, QByteArray Input, QByteArray &Output, size_t &Rest,
                   size_t Substitute = 0)
{
  const qsizetype start = Output.size();
  Output.resize(start + Input.size() * 2 + 16);
  char *in = Input.data();
  size_t inLeft = size_t(Input.size());
  char *out = Output.data() + start;
  size_t outLeft = size_t(Output.size() - start);
  TIconvEnd end = TIconvEnd::Done;
  while (inLeft > 0) {
    if (iconv(Handle, &in, &inLeft, &out, &outLeft) != size_t(-1))
      continue;
    if (errno == E2BIG) {
      const qsizetype used = out - Output.data();
      Output.resize(Output.size() * 2);
      out = Output.data() + used;
      outLeft = size_t(Output.size() - used);
    } else if (errno == EILSEQ && Substitute > 0 && outLeft > 0) {
      *out++ = '?';
      --outLeft;
      const size_t skip = std::min(inLeft, Substitute);
      in += skip;
      inLeft -= skip;
    } else {
      end = errno == EINVAL ? TIconvEnd::Incomplete : TIconvEnd::Invalid;
      break;
    }
  }
  iconv(Handle, nullptr, nullptr, &out, &outLeft);
  Output.resize(out - Output.data());
  Rest = inLeft;
  return end;
}

// Decodes a byte stream given in pieces; a character split between two pieces is carried over.
class TPieceDecoder {
 public:
  // False when iconv lacks the charset.
  bool Open(const TTextEncoding &Encoding)
  {
    FCharset = Charset(Encoding);
    if (FCharset.isEmpty())
      return Encoding.Kind == teCodePage && Encoding.CodePage == AnsiCodePage;
    FHandle = iconv_open("UTF-16LE", FCharset.constData());
    return FHandle != iconv_t(-1);
  }
  ~TPieceDecoder()
  {
    if (FHandle != iconv_t(-1))
      iconv_close(FHandle);
  }

  // Appends the text of Bytes to Text; false on a byte sequence the encoding does not have.
  bool Add(const QByteArray &Bytes, QString &Text)
  {
    if (FCharset.isEmpty()) {
      Text += AnsiToString(Bytes);
      return true;
    }
    FPending += Bytes;
    QByteArray out;
    size_t rest = 0;
    // An incomplete character at the end continues in the next piece.
    if (RunIconv(FHandle, FPending, out, rest) == TIconvEnd::Invalid)
      return false;
    const qsizetype produced = out.size() / 2;
    const qsizetype oldSize = Text.size();
    Text.resize(oldSize + produced);
    const auto *units = reinterpret_cast<const uchar *>(out.constData());
    for (qsizetype i = 0; i < produced; ++i)
      Text[oldSize + i] = QChar(qFromLittleEndian<quint16>(units + 2 * i));
    FPending = FPending.right(qsizetype(rest));
    return true;
  }

  // False when the bytes end inside a character; for UTF-16 a lone last byte is passed over.
  bool Finish(const TTextEncoding &Encoding) const
  {
    return FPending.isEmpty() || (IsUtf16(Encoding) && FPending.size() == 1);
  }

 private:
  QByteArray FCharset;
  iconv_t FHandle = iconv_t(-1);
  QByteArray FPending;
};

TTextEncoding DetectEncoding(const QByteArray &Head, uint32_t CodePage)
{
  TTextEncoding encoding;
  const bool utf8Bom = Head.startsWith("\xEF\xBB\xBF");
  if (CodePage > 0) {
    encoding.CodePage = CodePage;
    if (CodePage == Utf8CodePage) {
      encoding.Kind = teUtf8;
      encoding.BomSize = utf8Bom ? 3 : 0;
    }
    return encoding;
  }
  if (utf8Bom) {
    encoding.Kind = teUtf8;
    encoding.BomSize = 3;
  } else if (Head.startsWith("\xFF\xFE")) {
    encoding.Kind = teUtf16LE;
    encoding.BomSize = 2;
  } else if (Head.startsWith("\xFE\xFF")) {
    encoding.Kind = teUtf16BE;
    encoding.BomSize = 2;
  } else {
    encoding.Kind = teUtf8;  // tried first; Windows-1252 when the bytes are no UTF-8
  }
  return encoding;
}

// The offset just after the first (Last false) or last line feed in Bytes, which begin at a
// character boundary of Encoding; -1 when there is none.
qsizetype AfterLineFeed(const QByteArray &Bytes, const TTextEncoding &Encoding, bool Last)
{
  if (!IsUtf16(Encoding)) {
    const qsizetype at = Last ? Bytes.lastIndexOf('\n') : Bytes.indexOf('\n');
    return at < 0 ? -1 : at + 1;
  }
  const QByteArray lf = Encoding.Kind == teUtf16LE ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2);
  qsizetype at = Last ? Bytes.size() - 2 : 0;
  at -= at % 2;
  for (; at >= 0 && at + 1 < Bytes.size(); at += Last ? -2 : 2)
    if (Bytes[at] == lf[0] && Bytes[at + 1] == lf[1])
      return at + 2;
  return -1;
}

QByteArray ReadAt(QFile &File, qint64 Offset, qint64 Size)
{
  if (!File.seek(Offset))
    return {};
  return File.read(Size);
}

// The byte range of the file that is decoded.
void ChooseWindow(QFile &File, const TTextEncoding &Encoding, const TLoadOptions &Options,
                  qint64 Size, qint64 &Start, qint64 &End)
{
  Start = Encoding.BomSize;
  End = Size;
  const qint64 limit = std::max<qint64>(Options.MaxBytes, 2);
  if (End - Start <= limit)
    return;
  if (Options.FromEnd) {
    Start = Size - limit;
    if (IsUtf16(Encoding) && (Start - Encoding.BomSize) % 2)
      ++Start;
    const QByteArray head = ReadAt(File, Start, std::min(BreakSearchSize, End - Start));
    const qsizetype after = AfterLineFeed(head, Encoding, false);
    if (after > 0 && after < head.size())
      Start += after;
  } else {
    End = Start + limit;
    if (IsUtf16(Encoding) && (End - Encoding.BomSize) % 2)
      --End;
    const qint64 from = std::max(Start, End - BreakSearchSize);
    const QByteArray tail = ReadAt(File, from, End - from);
    const qsizetype after = AfterLineFeed(tail, Encoding, true);
    if (after > 0)
      End = from + after;
  }
}

// Reads [Start, End) in pieces and decodes it; false when the encoding cannot decode it.
bool DecodeWindow(QFile &File, const TTextEncoding &Encoding, qint64 Start, qint64 End,
                  QString &Text, bool &ReadError)
{
  Text.clear();
  ReadError = false;
  TPieceDecoder decoder;
  if (!decoder.Open(Encoding))
    return false;
  if (!File.seek(Start)) {
    ReadError = true;
    return true;
  }
  const bool stripZeros = !IsUtf16(Encoding);
  Text.reserve(qsizetype(std::min<qint64>(End - Start, qint64(1) << 30)));
  for (qint64 at = Start; at < End;) {
    QByteArray piece = File.read(std::min(PieceSize, End - at));
    if (piece.isEmpty()) {
      ReadError = true;
      return true;
    }
    at += piece.size();
    if (stripZeros)
      piece.removeIf([](char c) { return c == '\0'; });
    if (!decoder.Add(piece, Text))
      return false;
  }
  return decoder.Finish(Encoding);
}

QString NormaliseBreaks(QString Text, QString &LineBreak)
{
  const qsizetype lf = Text.indexOf(u'\n');
  const qsizetype cr = Text.indexOf(u'\r');
  if (cr >= 0 && (lf < 0 || cr < lf))
    LineBreak = cr + 1 == lf ? QStringLiteral("\r\n") : QStringLiteral("\r");
  else if (lf >= 0)
    LineBreak = QStringLiteral("\n");
  if (cr >= 0) {
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
  }
  return Text;
}

// Copies the bytes [From, To) of Source to Target in pieces.
bool CopyRange(QFile &Source, qint64 From, qint64 To, platform::SaveFile &Target)
{
  if (From >= To)
    return true;
  if (!Source.seek(From))
    return false;
  for (qint64 at = From; at < To;) {
    const QByteArray piece = Source.read(std::min(PieceSize, To - at));
    if (piece.isEmpty() || Target.Write(piece) != 0)
      return false;
    at += piece.size();
  }
  return true;
}

}  // namespace

int TLoadedText::LineCount() const
{
  if (Text.isEmpty())
    return 0;
  return int(Text.count(u'\n')) + (Text.endsWith(u'\n') ? 0 : 1);
}

bool LoadTextFile(const QString &FileName, const TLoadOptions &Options, TLoadedText &Result)
{
  Result = TLoadedText();
  Result.FileName = FileName;
  QFile file;
  if (!platform::OpenFile(file, FileName, QIODevice::ReadOnly))
    return false;
  const qint64 size = file.size();
  TTextEncoding encoding = DetectEncoding(file.peek(3), Options.CodePage);
  const bool guessed = Options.CodePage == 0 && encoding.Kind == teUtf8 && encoding.BomSize == 0;

  qint64 start = 0, end = 0;
  ChooseWindow(file, encoding, Options, size, start, end);
  QString text;
  bool readError = false;
  bool decoded = DecodeWindow(file, encoding, start, end, text, readError);
  if (!decoded) {
    // Not UTF-8 after all, or a code page that cannot read the file: the ANSI code page reads
    // every byte.
    Result.CodePageFailed = !guessed;
    encoding.Kind = teCodePage;
    encoding.CodePage = AnsiCodePage;
    if (!guessed)
      encoding.BomSize = 0;
    ChooseWindow(file, encoding, Options, size, start, end);
    decoded = DecodeWindow(file, encoding, start, end, text, readError);
  }
  if (!decoded || readError) {
    Result.CodePageFailed = false;
    return false;
  }
  Result.Text = NormaliseBreaks(std::move(text), encoding.LineBreak);
  Result.Encoding = encoding;
  Result.FileSize = size;
  Result.Start = start;
  Result.End = end;
  return true;
}

QByteArray EncodeText(const QString &Text, const TTextEncoding &Encoding)
{
  QString text = Text;
  if (Encoding.LineBreak != QStringLiteral("\n"))
    text.replace(u'\n', Encoding.LineBreak);
  switch (Encoding.Kind) {
    case teUtf8:
      return text.toUtf8();
    case teUtf16LE:
    case teUtf16BE:
      return ToUtf16(text, Encoding.Kind == teUtf16BE);
    case teCodePage:
      break;
  }
  if (Encoding.CodePage == AnsiCodePage)
    return StringToAnsi(text);
  const QByteArray charset = CodePageCharset(Encoding.CodePage);
  iconv_t cd = charset.isEmpty() ? iconv_t(-1) : iconv_open(charset.constData(), "UTF-16LE");
  if (cd == iconv_t(-1))
    return StringToAnsi(text);
  // A character the page lacks becomes "?" (a UTF-16 unit of 2 bytes is skipped).
  QByteArray out;
  size_t rest = 0;
  RunIconv(cd, ToUtf16(text, false), out, rest, 2);
  iconv_close(cd);
  return out;
}

bool WriteBackText(TLoadedText &Loaded, const QString &NewText, QString &ErrorText)
{
  const QString failed = D_("Error writing to \"%1\"").arg(Loaded.FileName);
  QFile source;
  if (!platform::OpenFile(source, Loaded.FileName, QIODevice::ReadOnly)) {
    ErrorText = failed;
    return false;
  }
  const qint64 size = source.size();
  if (size < Loaded.End) {  // shortened since it was loaded: the parts kept are unknown
    ErrorText = failed;
    return false;
  }
  const QByteArray encoded = EncodeText(NewText, Loaded.Encoding);
  // The file the user opened, where its links lead; every write and the flush are checked
  // before the new content takes its place.
  platform::SaveFileOptions options;
  options.FollowLink = true;
  platform::SaveFile target(Loaded.FileName, options);
  if (target.Open() != 0 || !CopyRange(source, 0, Loaded.Start, target) ||
      target.Write(encoded) != 0 || !CopyRange(source, Loaded.End, size, target) ||
      target.Commit() != 0) {
    ErrorText = failed;
    return false;
  }
  Loaded.Text = NewText;
  Loaded.FileSize = size - (Loaded.End - Loaded.Start) + encoded.size();
  Loaded.End = Loaded.Start + encoded.size();
  return true;
}
