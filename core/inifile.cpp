#include "core/inifile.h"

#include "core/codepage.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/translation.h"
#include "platform/diskfiles.h"
#include "platform/filenames.h"
#include "platform/savefile.h"
#include "platform/winerror.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringView>

#include <sys/stat.h>
#include <cerrno>
#include <limits>
#include <utility>

namespace {

const QString UnicodeSection = QStringLiteral("Unicode");

// Removes blanks and control characters (everything up to U+0020) at both ends.
QString TrimText(const QString &S)
{
  qsizetype first = 0;
  qsizetype last = S.size() - 1;
  while (first <= last && S.at(first).unicode() <= 0x20)
    ++first;
  while (last >= first && S.at(last).unicode() <= 0x20)
    --last;
  return S.mid(first, last - first + 1);
}

QString DecodeUtf16(const QByteArray &Data, qsizetype Offset, bool BigEndian)
{
  const qsizetype count = (Data.size() - Offset) / 2;
  QString text(count, Qt::Uninitialized);
  const auto *bytes = reinterpret_cast<const unsigned char *>(Data.constData()) + Offset;
  QChar *out = text.data();
  for (qsizetype i = 0; i < count; ++i) {
    const unsigned first = bytes[2 * i];
    const unsigned second = bytes[2 * i + 1];
    out[i] = QChar(char16_t(BigEndian ? (first << 8) | second : (second << 8) | first));
  }
  return text;
}

// Splits at CR LF, CR or LF; text after the last break is a line of its own.
QStringList SplitLines(const QString &Text)
{
  QStringList lines;
  qsizetype start = 0;
  const qsizetype size = Text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const QChar c = Text.at(i);
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    lines << Text.mid(start, i - start);
    if (c == QLatin1Char('\r') && i + 1 < size && Text.at(i + 1) == QLatin1Char('\n'))
      ++i;
    start = i + 1;
  }
  if (start < size)
    lines << Text.mid(start);
  return lines;
}

// The stored text prepared for the integer syntax: "0x1F" becomes "$1F".
QString IntegerText(const QString &Text)
{
  if (Text.size() > 2 && Text.at(0) == QLatin1Char('0') &&
      (Text.at(1) == QLatin1Char('x') || Text.at(1) == QLatin1Char('X')))
    return QLatin1Char('$') + Text.mid(2);
  return Text;
}

QMutex &HandlerLock()
{
  static QMutex lock;
  return lock;
}

TUnicodeIniFile::TWriteErrorHandler &Handler()
{
  static TUnicodeIniFile::TWriteErrorHandler handler;
  return handler;
}

TUnicodeIniFile::TNoticeHandler &NoticeHandler()
{
  static TUnicodeIniFile::TNoticeHandler handler;
  return handler;
}

// Calls the handler Slot holds (taken under the lock) with Arg; without one, Text goes to the
// log as a warning.
template <class THandler, class TArg>
void Notify(const THandler &Slot, const TArg &Arg, const QString &Text)
{
  THandler handler;
  {
    QMutexLocker guard(&HandlerLock());
    handler = Slot;
  }
  if (handler)
    handler(Arg);
  else
    qWarning().noquote() << Text;
}

void ReportDestroyError(const EWriteError &Error) { Notify(Handler(), Error, Error.Message()); }

void ReportNotice(const QString &Text) { Notify(NoticeHandler(), Text, Text); }

bool IsSectionLine(const QString &Trimmed)
{
  return Trimmed.size() >= 2 && Trimmed.front() == QLatin1Char('[') &&
         Trimmed.back() == QLatin1Char(']');
}

// See IniTextDamaged; Text is Data decoded. Foreign: another program's file, whose reader takes
// control characters other than NUL as text.
bool TextDamaged(const QByteArray &Data, const QString &Text, bool Foreign = false)
{
  if (Data.isEmpty())
    return false;
  // A surrogate that stands alone in UTF-16 text is a value's code unit like any other (another
  // program may write one, and the file is read back as it was): no damage. A file cut in its
  // last character (an odd byte, half a surrogate pair) is read with its whole characters
  // (DecodeIniText).
  for (const QChar c : Text) {
    const char16_t u = c.unicode();
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r' && u != 0x1A &&
        (!Foreign || u == 0))
      return true;
  }
  bool content = false;
  for (const QString &line : SplitLines(Text)) {
    const QString s = TrimText(line);
    if (IsSectionLine(s))
      return false;
    if (!s.isEmpty() && s.front() != QLatin1Char(';'))
      content = true;
  }
  return content;
}

}  // namespace

bool IniTextDamaged(const QByteArray &Data, TIniEncoding Encoding)
{
  return TextDamaged(Data, DecodeIniText(Data, Encoding, nullptr));
}

QString DecodeIniText(const QByteArray &Data) { return DecodeIniText(Data, ieDetect, nullptr); }

QString DecodeIniText(const QByteArray &Data, TIniEncoding Encoding, TIniEncoding *Used)
{
  TIniEncoding applied = ieAnsi;
  QString text;
  if (Data.startsWith("\xFF\xFE")) {
    applied = ieUtf16LE;
    text = DecodeUtf16(Data, 2, false);
  } else if (Data.startsWith("\xFE\xFF")) {
    applied = ieUtf16BE;
    text = DecodeUtf16(Data, 2, true);
  } else if (Data.startsWith("\xEF\xBB\xBF")) {
    applied = ieUtf8;
    text = platform::NameFromNative(Data.mid(3));
  } else if (Encoding == ieUtf8) {
    // Bytes that are not UTF-8 (a file name another program wrote as it is) are kept as
    // NameFromNative keeps them, and written back as they were.
    applied = ieUtf8;
    text = platform::NameFromNative(Data);
  } else if (Encoding == ieUtf16LE || Encoding == ieUtf16BE) {
    applied = Encoding;
    text = DecodeUtf16(Data, 0, Encoding == ieUtf16BE);
  } else if (Encoding == ieAnsi) {
    text = AnsiToString(Data);
  } else {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    text = utf8.decode(Data);
    if (utf8.hasError())
      text = AnsiToString(Data);
    else
      applied = ieUtf8;
  }
  // A UTF-16 file cut after the first half of a surrogate pair ends in that half: what a cut
  // file holds is its whole characters, wherever the cut fell.
  if ((applied == ieUtf16LE || applied == ieUtf16BE) && !text.isEmpty() &&
      text.back().isHighSurrogate())
    text.chop(1);
  if (Used)
    *Used = applied;
  return text;
}

// ---- Life cycle -----------------------------------------------------------------------------

TUnicodeIniFile::TUnicodeIniFile(const QString &FileName, bool ReadOnly)
    : FFileName(FileName), FReadOnly(ReadOnly)
{
}

TUnicodeIniFile::TUnicodeIniFile(TUnicodeIniFile &&Other) noexcept
    : FFileName(std::move(Other.FFileName)),
      FSections(std::move(Other.FSections)),
      FSectionIndex(std::move(Other.FSectionIndex)),
      FExactSections(Other.FExactSections),
      FReadOnly(Other.FReadOnly),
      FPrivate(Other.FPrivate),
      FForeign(Other.FForeign),
      FWriteEncoding(Other.FWriteEncoding),
      FWriteMark(Other.FWriteMark),
      FDirty(Other.FDirty),
      FLoadError(Other.FLoadError),
      FLoadReason(std::move(Other.FLoadReason)),
      FDamaged(Other.FDamaged)
{
  Other.FSections.clear();
  Other.FSectionIndex.clear();
  Other.FReadOnly = true;
  Other.FDirty = false;
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &FileName)
{
  return CreateForRead(FileName, snAnyCase);
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &FileName, TIniSectionNames Names)
{
  TUnicodeIniFile ini(FileName, true);
  ini.FExactSections = Names == snExactCase;
  ini.Load();
  return ini;
}

TUnicodeIniFile TUnicodeIniFile::CreateForRead(const QString &FileName, TIniEncoding Encoding,
                                               TIniEncoding *Used)
{
  TUnicodeIniFile ini(FileName, true);
  if (Used)
    *Used = ieAnsi;
  ini.FForeign = true;
  ini.Load(Encoding, Used);
  return ini;
}

TUnicodeIniFile TUnicodeIniFile::CreateForWrite(const QString &FileName, bool ClearEntries,
                                                bool PrivateFile)
{
  TUnicodeIniFile ini(FileName, false);
  ini.FPrivate = PrivateFile;
  ini.Load();
  if (ClearEntries) {
    ini.FSections.clear();
    ini.FSectionIndex.clear();
    ini.FLoadError = 0;  // nothing of the old content is kept, so nothing can be lost
    ini.FLoadReason.clear();
  }
  if (!ini.ValueExists(UnicodeSection, QStringLiteral("Encoding")))
    ini.WriteString(UnicodeSection, QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
  ini.FDirty = true;
  return ini;
}

TUnicodeIniFile TUnicodeIniFile::CreateInMemory(const QString &FileName, const QByteArray &Data,
                                                TIniSectionNames Names)
{
  TUnicodeIniFile ini(FileName, true);
  ini.FExactSections = Names == snExactCase;
  if (!IniTextDamaged(Data))
    ini.Parse(DecodeIniText(Data));
  if (!ini.ValueExists(UnicodeSection, QStringLiteral("Encoding")))
    ini.WriteString(UnicodeSection, QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
  return ini;
}

TUnicodeIniFile TUnicodeIniFile::CreateForRewrite(const QString &FileName, TIniEncoding Encoding)
{
  TUnicodeIniFile ini(FileName, false);
  TIniEncoding used = ieAnsi;
  ini.FForeign = true;
  ini.Load(Encoding, &used);
  ini.FWriteEncoding = used;
  QFile file;
  QByteArray head;
  if (platform::OpenFile(file, FileName, QIODevice::ReadOnly))
    head = file.read(3);
  ini.FWriteMark = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") ||
                   head.startsWith("\xEF\xBB\xBF");
  return ini;
}

TUnicodeIniFile::~TUnicodeIniFile()
{
  if (FReadOnly || !FDirty)
    return;
  try {
    try {
      UpdateFile();
    } catch (const EWriteError &error) {
      ReportDestroyError(error);
    }
  } catch (...) {
    // out of memory, or a handler that raised: nothing may leave a destructor
  }
}

TUnicodeIniFile::TWriteErrorHandler TUnicodeIniFile::SetWriteErrorHandler(TWriteErrorHandler NewHandler)
{
  QMutexLocker guard(&HandlerLock());
  return std::exchange(Handler(), std::move(NewHandler));
}

TUnicodeIniFile::TNoticeHandler TUnicodeIniFile::SetNoticeHandler(TNoticeHandler NewHandler)
{
  QMutexLocker guard(&HandlerLock());
  return std::exchange(NoticeHandler(), std::move(NewHandler));
}

// ---- Loading and saving ---------------------------------------------------------------------

void TUnicodeIniFile::Load(TIniEncoding Encoding, TIniEncoding *Used)
{
  FSections.clear();
  FSectionIndex.clear();
  FLoadError = 0;
  FLoadReason.clear();
  FDamaged = false;
  const platform::DiskKind kind = platform::KindOf(FFileName);
  if (kind == platform::DiskKind::Missing)
    return;
  const auto failed = [this](uint32_t Code, const QString &Reason) {
    FLoadError = Code;
    FLoadReason = Reason.isEmpty() ? SystemErrorMessage(Code) : Reason;
    // A reader is told here; a writer's UpdateFile raises with the same reason.
    if (FReadOnly)
      ReportUnreadable();
  };
  if (kind != platform::DiskKind::File) {
    // a folder or a special file (a FIFO would block the read)
    failed(platform::ERROR_ACCESS_DENIED,
           kind == platform::DiskKind::Folder ? ErrnoMessage(EISDIR) : U_("Not a regular file"));
    return;
  }
  QFile file;
  errno = 0;
  if (!platform::OpenFile(file, FFileName, QIODevice::ReadOnly)) {
    failed(errno ? platform::LastWinError() : uint32_t(platform::ERROR_READ_FAULT), QString());
    return;
  }
  errno = 0;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    failed(errno ? platform::LastWinError() : uint32_t(platform::ERROR_READ_FAULT), QString());
    return;
  }
  TIniEncoding used = ieAnsi;
  const QString text = DecodeIniText(data, Encoding, &used);
  if (Used)
    *Used = used;
  if (TextDamaged(data, text, FForeign)) {
    // Used as empty, as a missing file is; it is set aside before it is written over.
    FDamaged = true;
    ReportDamaged();
    return;
  }
  Parse(text);
}

QString TUnicodeIniFile::Problem() const
{
  if (FDamaged)
    return DamagedText();
  if (FLoadError != 0)
    return TryFormat(U_("\"%s\" could not be read: %s"), {FFileName, FLoadReason});
  return QString();
}

QString TUnicodeIniFile::DamagedText() const
{
  return TryFormat(U_("\"%s\" could not be read: the file is damaged or is not one of this "
                      "program's files. Default values are used instead."),
                   {FFileName});
}

void TUnicodeIniFile::ReportUnreadable() const
{
  if (FirstReportOfState())
    ReportNotice(Problem());
}

bool TUnicodeIniFile::FirstReportOfState() const
{
  platform::FileStatus st;  // all zero when the file cannot be read
  platform::StatusOf(FFileName, st);
  const QString state = QString::number(st.Size) + u':' + QString::number(st.WriteTime.tv_sec) +
                        u'.' + QString::number(st.WriteTime.tv_nsec) + u':' +
                        QString::number(st.ChangeTime.tv_sec) + u'.' +
                        QString::number(st.ChangeTime.tv_nsec);
  {
    QMutexLocker guard(&HandlerLock());
    static QHash<QString, QString> reported;
    const QString key = ExpandPathName(FFileName);
    if (reported.value(key) == state)
      return false;
    reported.insert(key, state);
  }
  return true;
}

void TUnicodeIniFile::ReportDamaged() const
{
  if (FirstReportOfState())
    ReportNotice(DamagedText());
}

void TUnicodeIniFile::Parse(const QString &Text)
{
  TSection *current = nullptr;
  const QStringList lines = SplitLines(Text);
  for (const QString &line : lines) {
    const QString s = TrimText(line);
    if (s.isEmpty() || s.at(0) == QLatin1Char(';'))
      continue;
    if (s.at(0) == QLatin1Char('[') && s.back() == QLatin1Char(']')) {
      current = &SectionForWrite(TrimText(s.mid(1, s.size() - 2)));
      continue;
    }
    if (!current)
      continue;
    const qsizetype eq = s.indexOf(QLatin1Char('='));
    if (eq >= 0)
      AppendEntry(*current, TEntry{TrimText(s.left(eq)), TrimText(s.mid(eq + 1)), true});
    else
      AppendEntry(*current, TEntry{s, QString(), false});
  }
}

QByteArray TUnicodeIniFile::Encode() const
{
  QString text;
  const QLatin1String lineEnd(FForeign ? "\n" : "\r\n");
  for (const TSection &sect : FSections) {
    text += QLatin1Char('[') + sect.Name + QLatin1Char(']') + lineEnd;
    for (const TEntry &entry : sect.Entries) {
      if (entry.IsPair)
        text += entry.Name + QLatin1Char('=') + entry.Value + lineEnd;
      else
        text += entry.Name + lineEnd;
    }
    text += lineEnd;
  }
  QByteArray bytes;
  switch (FWriteEncoding) {
    case ieAnsi:
      return StringToAnsi(text);
    case ieUtf8:
      return (FWriteMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
             platform::NativeFileName(text);
    default:
      break;
  }
  const bool bigEndian = FWriteEncoding == ieUtf16BE;
  bytes.reserve(2 + 2 * text.size());
  if (FWriteMark)
    bytes.append(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
  for (const QChar c : std::as_const(text)) {
    const char16_t u = c.unicode();
    if (bigEndian)
      bytes.append(char(u >> 8));
    bytes.append(char(u & 0xFF));
    if (!bigEndian)
      bytes.append(char(u >> 8));
  }
  return bytes;
}

EWriteError TUnicodeIniFile::WriteError(uint32_t Code, const QString &Reason) const
{
  // The file named and the system's reason: a full disk, a folder at the name.
  const QString reason = !Reason.isEmpty()                              ? Reason
                         : Code == FLoadError && !FLoadReason.isEmpty() ? FLoadReason
                                                                        : SystemErrorMessage(Code);
  return EWriteError(
      TryFormat(U_("Error writing to \"%s\""), {FFileName}) + QStringLiteral(": ") + reason, Code);
}

void TUnicodeIniFile::UpdateFile()
{
  if (FReadOnly)
    return;
  // The outcome of this call is reported here; the destructor does not try again unless the
  // content changes once more.
  FDirty = false;
  if (FLoadError != 0)
    throw WriteError(FLoadError);
  // Another program's file is never set aside or written from what could not be read of it.
  if (FDamaged && FForeign)
    throw WriteError(platform::ERROR_INVALID_DATA);

  // Every write and the flush to the disk are checked before the new file takes the name; a
  // symbolic link at the name is replaced, never written through.
  platform::SaveFileOptions options;
  if (FPrivate) {
    options.NewMode = 0600;
    options.ForceMode = true;
  }
  auto fail = [this]() {
    // errno's own words: a folder at the name is "Is a directory", not a refused access.
    const int error = errno;
    throw WriteError(
        error ? platform::ErrnoToWinError(error) : uint32_t(platform::ERROR_WRITE_FAULT),
        error ? ErrnoMessage(error) : QString());
  };
  platform::SaveFile file(FFileName, options);
  errno = 0;
  if (file.Open() != 0 || file.Write(Encode()) != 0)
    fail();
  QString aside;
  if (FDamaged) {
    // The file that could not be read keeps its content under a name of its own; only the
    // complete new content takes its place.
    errno = 0;
    aside = platform::SetFileAside(FFileName);
    if (aside.isEmpty() && errno != ENOENT)
      fail();
    FDamaged = false;
  }
  errno = 0;
  const bool committed = file.Commit() == 0;
  const int error = errno;
  if (!aside.isEmpty())
    ReportNotice(
        TryFormat(U_("\"%s\" could not be read and is kept as \"%s\"."), {FFileName, aside}));
  errno = error;
  if (!committed)
    fail();
}

// ---- Lookup ---------------------------------------------------------------------------------

QString TUnicodeIniFile::SectionKey(const QString &Section) const
{
  return FExactSections ? Section : Section.toCaseFolded();
}

const TUnicodeIniFile::TSection *TUnicodeIniFile::FindSection(const QString &Section) const
{
  const auto it = FSectionIndex.constFind(SectionKey(Section));
  return it == FSectionIndex.constEnd() ? nullptr : &*it.value();
}

TUnicodeIniFile::TSection *TUnicodeIniFile::FindSection(const QString &Section)
{
  return const_cast<TSection *>(std::as_const(*this).FindSection(Section));
}

TUnicodeIniFile::TSection &TUnicodeIniFile::SectionForWrite(const QString &Section)
{
  if (TSection *sect = FindSection(Section))
    return *sect;
  FSections.push_back(TSection{Section, {}, {}});
  FSectionIndex.insert(SectionKey(Section), std::prev(FSections.end()));
  return FSections.back();
}

void TUnicodeIniFile::AppendEntry(TSection &Sect, TEntry Entry)
{
  const bool isPair = Entry.IsPair;
  const QString key = isPair ? Entry.Name.toCaseFolded() : QString();
  Sect.Entries.push_back(std::move(Entry));
  if (isPair)
    Sect.Keys[key].append(std::prev(Sect.Entries.end()));
}

const TUnicodeIniFile::TEntry *TUnicodeIniFile::FindEntry(const QString &Section,
                                                          const QString &Ident) const
{
  const TSection *sect = FindSection(Section);
  if (!sect)
    return nullptr;
  const auto it = sect->Keys.constFind(Ident.toCaseFolded());
  return it == sect->Keys.constEnd() ? nullptr : &*it.value().first();
}

// ---- Reading --------------------------------------------------------------------------------

QString TUnicodeIniFile::ReadString(const QString &Section, const QString &Ident,
                                    const QString &Default) const
{
  const TEntry *entry = FindEntry(Section, Ident);
  return entry ? entry->Value : Default;
}

int TUnicodeIniFile::ReadInteger(const QString &Section, const QString &Ident, int Default) const
{
  const TEntry *entry = FindEntry(Section, Ident);
  if (!entry)
    return Default;
  const QString text = IntegerText(entry->Value);
  qint64 value = 0;
  if (!TryStrToInt64(text, value))
    return Default;
  const qsizetype dollar = text.indexOf(QLatin1Char('$'));
  if (dollar >= 0) {
    // hexadecimal: up to 8 significant digits, taken as a 32-bit pattern
    const QString digits = RemoveLeadingChars(text.mid(dollar + 1), QLatin1Char('0'));
    if (digits.size() > 8)
      return Default;
    return static_cast<int>(static_cast<uint32_t>(value));
  }
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return Default;
  return static_cast<int>(value);
}

qint64 TUnicodeIniFile::ReadInt64(const QString &Section, const QString &Ident, qint64 Default) const
{
  const TEntry *entry = FindEntry(Section, Ident);
  if (!entry)
    return Default;
  qint64 value = 0;
  return TryStrToInt64(IntegerText(entry->Value), value) ? value : Default;
}

bool TUnicodeIniFile::ReadBool(const QString &Section, const QString &Ident, bool Default) const
{
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TUnicodeIniFile::SectionExists(const QString &Section) const
{
  const TSection *sect = FindSection(Section);
  return sect && !sect->Entries.empty();
}

bool TUnicodeIniFile::ValueExists(const QString &Section, const QString &Ident) const
{
  return FindEntry(Section, Ident) != nullptr;
}

QStringList TUnicodeIniFile::ReadSections() const
{
  QStringList names;
  for (const TSection &sect : FSections)
    names << sect.Name;
  return names;
}

QStringList TUnicodeIniFile::ReadSection(const QString &Section) const
{
  QStringList names;
  if (const TSection *sect = FindSection(Section))
    for (const TEntry &entry : sect->Entries)
      if (entry.IsPair)
        names << entry.Name;
  return names;
}

QStringList TUnicodeIniFile::ReadSectionValues(const QString &Section) const
{
  QStringList lines;
  if (const TSection *sect = FindSection(Section))
    for (const TEntry &entry : sect->Entries)
      lines << (entry.IsPair ? entry.Name + QLatin1Char('=') + entry.Value : entry.Name);
  return lines;
}

// ---- Writing --------------------------------------------------------------------------------

void TUnicodeIniFile::WriteString(const QString &Section, const QString &Ident, const QString &Value)
{
  TSection &sect = SectionForWrite(Section);
  const auto it = sect.Keys.constFind(Ident.toCaseFolded());
  if (it != sect.Keys.constEnd())
    *it.value().first() = TEntry{Ident, Value, true};
  else
    AppendEntry(sect, TEntry{Ident, Value, true});
  Changed();
}

void TUnicodeIniFile::WriteInteger(const QString &Section, const QString &Ident, int Value)
{
  WriteString(Section, Ident, QString::number(Value));
}

void TUnicodeIniFile::WriteInt64(const QString &Section, const QString &Ident, qint64 Value)
{
  WriteString(Section, Ident, QString::number(Value));
}

void TUnicodeIniFile::WriteBool(const QString &Section, const QString &Ident, bool Value)
{
  WriteString(Section, Ident, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TUnicodeIniFile::WriteProgramInfo(const QString &Ident, const QString &Value)
{
  WriteString(UnicodeSection, Ident, Value);
}

void TUnicodeIniFile::EraseSection(const QString &Section)
{
  const auto it = FSectionIndex.constFind(SectionKey(Section));
  if (it == FSectionIndex.constEnd())
    return;
  FSections.erase(it.value());
  FSectionIndex.erase(it);
  Changed();
}

void TUnicodeIniFile::EraseSectionValues(const QString &Section)
{
  TSection *sect = FindSection(Section);
  if (!sect)
    return;
  sect->Entries.clear();
  sect->Keys.clear();
  Changed();
}

void TUnicodeIniFile::DeleteKey(const QString &Section, const QString &Ident)
{
  TSection *sect = FindSection(Section);
  if (!sect)
    return;
  const auto it = sect->Keys.find(Ident.toCaseFolded());
  if (it == sect->Keys.end())
    return;
  // The first entry of the name goes; a later one of the same name is read from now on.
  sect->Entries.erase(it.value().first());
  it.value().remove(0);
  if (it.value().isEmpty())
    sect->Keys.erase(it);
  Changed();
}

bool ReadIniBool(const QString &FileName, const QString &Section, const QString &Ident, bool Default)
{
  return TUnicodeIniFile::CreateForRead(FileName).ReadBool(Section, Ident, Default);
}

int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident,
                   int Default)
{
  return TUnicodeIniFile::CreateForRead(FileName).ReadInteger(Section, Ident, Default);
}
