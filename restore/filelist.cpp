/*
 * Implements a compact list of file-transfer entries whose texts lie in one shared byte arena,
 * plus the per-entry info type that callers read and write. Append turns a TFileTransferInfo into
 * a TEntry of arena spans, packed flags and an encoded time. Each accessor first checks FWhole:
 * once GetFileTransferInfo has built a whole info for an index, that heap object is the entry's
 * state, and every reader and writer goes to it instead of the TEntry. FEntries and FWhole are
 * kept index for index through every add, reorder, removal and clear.
 */
#include "restore/filelist.h"

#include <QStringView>

#include <algorithm>
#include <cstring>

bool IsFileItem(TFileType Type)
{
  return Type == ftFile || Type == ftLink;
}

bool IsDirItem(TFileType Type, bool WithEmpty)
{
  return Type == ftDir || (WithEmpty && Type == ftEmpty);
}

// ftZipFile is normalized to ftFile with FromZip set, so later code tests only ftFile and the
// flag.
TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest,
                                     const QDateTime &ATmSt, int AAttr, int AIndex,
                                     int64_t AUSize, int64_t AFSize, bool AComp, bool AZip,
                                     bool AEnc, bool ASel)
    : FType(AType == ftZipFile ? ftFile : AType),
      IsSelected(ASel),
      Compressed(AComp),
      ZipCompressed(AZip),
      Encrypted(AEnc),
      FromZip(AType == ftZipFile),
      FSource(ASource),
      FDest(ADest),
      FTimeStamp(ATmSt),
      DirIndex(AIndex),
      FAttr(AAttr),
      USize(AUSize),
      FSize(AFSize)
{
  // The name part: member names may use either delimiter.
  const qsizetype cut = std::max(ADest.lastIndexOf(u'/'), ADest.lastIndexOf(u'\\'));
  // For "docs\\sub/a.txt" the cut is 8 and FName is "a.txt"; with no delimiter the cut is -1 and
  // FName is the whole destination.
  FName = ADest.mid(cut + 1);
}

TFileTransferInfo::TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest,
                                     const QDateTime &ATmSt, int64_t AFSize, int AAttr)
    : TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, 0, 0, AFSize, false, false, false,
                        false)
{
}

TFileTransferInfo TFileTransferInfo::CreateAndSelect(TFileType AType, const QString &ASource,
                                                     const QString &ADest, const QDateTime &ATmSt,
                                                     int AAttr, bool AComp)
{
  return TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, 0, 0, 0, AComp, false, false,
                           true);
}

// FCreated is declared before FNoItem, so it is set first and gives the spare item its time stamp.
TFileTransferList::TFileTransferList()
    : FCreated(QDateTime::currentDateTime()),
      FNoItem(ftNone, QString(), QString(), FCreated, 0, 0)
{
}

TFileTransferList::TSpan TFileTransferList::Store(const QString &Text)
{
  const qsizetype n = Text.size();
  const QChar *text = Text.constData();
  // A text made only of ASCII characters is stored at one byte per character; any other character
  // makes the whole text UTF-16.
  const bool ascii = std::all_of(text, text + n, [](QChar C) { return C.unicode() < 0x80; });
  // One padding byte keeps UTF-16 data at an even offset, which the byte offset arithmetic in
  // Append relies on.
  if (!ascii && FArena.size() % 2 != 0)
    FArena.append('\0');  // UTF-16 at an even offset
  TSpan span;
  span.Offset = uint32_t(FArena.size());
  span.Length = uint32_t(n);
  span.Wide = ascii ? 0 : 1;
  if (ascii) {
    FArena.resize(FArena.size() + n);
    char *out = FArena.data() + span.Offset;
    for (qsizetype k = 0; k < n; ++k)
      out[k] = char(text[k].unicode());
  } else {
    FArena.append(reinterpret_cast<const char *>(text), n * qsizetype(sizeof(QChar)));
  }
  return span;
}

QString TFileTransferList::Text(TSpan Span) const
{
  if (Span.Length == 0)
    return QString();
  const char *bytes = FArena.constData() + Span.Offset;
  // Narrow spans hold only ASCII bytes, so reading them as Latin-1 gives the same characters back.
  if (!Span.Wide)
    return QString::fromLatin1(bytes, Span.Length);
  QString text(Span.Length, Qt::Uninitialized);
  std::memcpy(text.data(), bytes, size_t(Span.Length) * sizeof(QChar));
  return text;
}

bool TFileTransferList::SameText(TSpan Span, const QString &Text, Qt::CaseSensitivity Cs) const
{
  if (Span.Wide)
    return this->Text(Span).compare(Text, Cs) == 0;
  // For a narrow span, a length mismatch rejects the text before any characters are compared.
  return Text.size() == Span.Length &&
         QLatin1StringView(FArena.constData() + Span.Offset, Span.Length).compare(Text, Cs) == 0;
}

void TFileTransferList::SetTime(TEntry &Entry, const QDateTime &Time)
{
  if (Time.isValid() && Time.timeSpec() == Qt::OffsetFromUTC) {
    Entry.TimeKind = tkOffset;
    Entry.Msecs = Time.toMSecsSinceEpoch();
    Entry.Offset = Time.offsetFromUtc();
  } else if (Time.isValid() && Time.timeSpec() == Qt::UTC) {
    Entry.TimeKind = tkUtc;
    Entry.Msecs = Time.toMSecsSinceEpoch();
  } else {
    // Local times and time zones as they are (a local time read back from an instant could
    // fall on the other side of a clock change).
    Entry.TimeKind = tkOther;
    // For tkOther, Offset is reused as the index into FOtherTimes, so Clear must empty both
    // together.
    Entry.Offset = int32_t(FOtherTimes.size());
    FOtherTimes.push_back(Time);
  }
}

QDateTime TFileTransferList::Time(const TEntry &Entry) const
{
  switch (Entry.TimeKind) {
    case tkOffset:
      return QDateTime::fromMSecsSinceEpoch(Entry.Msecs, Qt::OffsetFromUTC, Entry.Offset);
    case tkUtc:
      return QDateTime::fromMSecsSinceEpoch(Entry.Msecs, Qt::UTC);
    case tkOther:
      break;
  }
  // tkOther falls through to the stored QDateTime, which keeps local times and time zones exactly
  // as given.
  return FOtherTimes[size_t(Entry.Offset)];
}

QString TFileTransferList::Strings(int Index) const
{
  // The name is always read from the entry's own Name span, even after a whole info exists,
  // because TFileTransferInfo has no field for it; SetError writes it there for the same reason.
  return IsValidIndex(Index) ? Text(FEntries[Index].Name) : QString();
}

void TFileTransferList::Reserve(int Entries, qsizetype Chars)
{
  FEntries.reserve(FEntries.size() + Entries);
  FWhole.reserve(FWhole.size() + size_t(Entries));
  FArena.reserve(FArena.size() + Chars);
}

void TFileTransferList::Clear()
{
  FEntries.clear();
  FWhole.clear();
  FOtherTimes.clear();
  FArena.clear();
  FArchives.clear();
}

int TFileTransferList::Append(const QString &AName, const TFileTransferInfo &Info)
{
  TEntry e;
  e.Source = Store(Info.FSource);
  // A destination equal to the source reuses the source's span and stores no second copy.
  e.Dest = Info.FDest == Info.FSource ? e.Source : Store(Info.FDest);
  // The name is mostly the destination's name part (FName): then it is the tail of its span.
  TSpan tail = e.Dest;
  tail.Length = uint32_t(Info.FName.size());
  // The byte step doubles for wide spans: for a narrow destination "dir/a.txt" (9) and FName
  // "a.txt" (5), the tail starts 4 bytes in; for a wide one it starts 8 bytes in.
  tail.Offset += (e.Dest.Length - tail.Length) * (e.Dest.Wide ? 2 : 1);
  e.Name = AName == Info.FName ? tail : Store(AName);
  e.USize = Info.USize;
  e.FSize = Info.FSize;
  e.DirIndex = Info.DirIndex;
  e.Attr = Info.FAttr;
  e.Type = Info.FType;
  e.Flags = uint8_t((Info.IsSelected ? efSelected : 0) | (Info.Compressed ? efCompressed : 0) |
                    (Info.ZipCompressed ? efZipCompressed : 0) |
                    (Info.Encrypted ? efEncrypted : 0) | (Info.FromZip ? efFromZip : 0));
  SetTime(e, Info.FTimeStamp);
  FEntries.push_back(e);
  // An empty slot in FWhole keeps both vectors the same length, so an index means the same entry
  // in each.
  FWhole.emplace_back();
  return Count() - 1;
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource,
                               const QString &ADest, const QDateTime &ATmSt, int AAttr,
                               int AIndex, int64_t AUSize, int64_t AFSize, bool AComp, bool AZip,
                               bool AEnc, bool ASel)
{
  return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, AAttr, AIndex, AUSize,
                                         AFSize, AComp, AZip, AEnc, ASel));
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource,
                               const QString &ADest, const QDateTime &ATmSt, int AAttr)
{
  return Append(AName, TFileTransferInfo(AType, ASource, ADest, ATmSt, 0, AAttr));
}

int TFileTransferList::AddItem(const QString &AName, TFileType AType, const QString &ASource,
                               const QDateTime &ATmSt, int64_t AFSize, int AAttr)
{
  return Append(AName, TFileTransferInfo(AType, ASource, QString(), ATmSt, AFSize, AAttr));
}

int TFileTransferList::AddError(const QString &AMsg)
{
  return Append(AMsg, TFileTransferInfo(ftError, QString(), QString(), QDateTime(), 0, 0));
}

int TFileTransferList::AddAndSelectItem(const QString &AName, TFileType AType,
                                        const QString &ASource, const QString &ADest,
                                        const QDateTime &ATmSt, int AAttr, bool AComp)
{
  return Append(AName,
                TFileTransferInfo::CreateAndSelect(AType, ASource, ADest, ATmSt, AAttr, AComp));
}

void TFileTransferList::UpdateItem(int FIndex, const QString &ASource, const QDateTime &ATmSt,
                                   int AAttr, int AIndex, int64_t AUSize, int64_t AFSize,
                                   bool AComp, bool AZip, bool AEnc)
{
  // An update whose time is not strictly later than the stored time stamp is ignored, so equal or
  // older sources never replace the entry.
  if (!IsValidIndex(FIndex) || !(ATmSt > GetTimeStamp(FIndex)))
    return;
  if (TFileTransferInfo *whole = FWhole[size_t(FIndex)].get()) {
    whole->FSource = ASource;
    whole->FTimeStamp = ATmSt;
    whole->FAttr = AAttr;
    whole->DirIndex = AIndex;
    whole->USize = AUSize;
    whole->FSize = AFSize;
    whole->Compressed = AComp;
    whole->ZipCompressed = AZip;
    whole->Encrypted = AEnc;
    return;
  }
  TEntry &e = FEntries[FIndex];
  // A destination that shared the source's span still points at the old text, so the destination
  // stays as it was.
  e.Source = Store(ASource);  // the destination keeps its own span
  SetTime(e, ATmSt);
  e.Attr = AAttr;
  e.DirIndex = AIndex;
  e.USize = AUSize;
  e.FSize = AFSize;
  // Selection and FromZip are kept; the three compression and encryption flags are replaced.
  e.Flags = uint8_t((e.Flags & (efSelected | efFromZip)) | (AComp ? efCompressed : 0) |
                    (AZip ? efZipCompressed : 0) | (AEnc ? efEncrypted : 0));
}

void TFileTransferList::SetError(int FIndex, const QString &AMsg)
{
  if (!IsValidIndex(FIndex))
    return;
  FEntries[FIndex].Name = Store(AMsg);
  SetFileType(FIndex, ftError);
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
  if (!IsValidIndex(FIndex))
    return;
  if (TFileTransferInfo *whole = FWhole[size_t(FIndex)].get())
    whole->DirIndex = AIndex;
  else
    FEntries[FIndex].DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const QString &FileName) const
{
  for (int i = 0; i < Count(); ++i) {
    const TFileTransferInfo *whole = FWhole[size_t(i)].get();
    // A whole info, when present, is compared rather than the arena, because what its caller wrote
    // into it is the entry's current state.
    if (whole ? whole->FDest.compare(FileName, Qt::CaseInsensitive) == 0
              : SameText(FEntries[i].Dest, FileName, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString &FileName, int MaxCount) const
{
  // For example, MaxCount 3 on a list of 10 searches indexes 0 to 2; -1 searches all 10.
  const int last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int i = 0; i < last; ++i) {
    const TFileTransferInfo *whole = FWhole[size_t(i)].get();
    if (whole ? whole->FSource.compare(FileName, Qt::CaseInsensitive) == 0
              : SameText(FEntries[i].Source, FileName, Qt::CaseInsensitive))
      return i;
  }
  return -1;
}

void TFileTransferList::Reorder(const std::vector<int> &Order)
{
  QList<TEntry> entries;
  std::vector<std::unique_ptr<TFileTransferInfo>> whole;
  entries.reserve(Order.size());
  whole.reserve(Order.size());
  for (int i : Order) {
    entries.push_back(FEntries[i]);
    // Only the unique_ptr moves, not the info it owns, so references handed out by
    // GetFileTransferInfo stay valid and follow their entry to its new index.
    whole.push_back(std::move(FWhole[size_t(i)]));
  }
  FEntries = std::move(entries);
  FWhole = std::move(whole);
}

void TFileTransferList::SortByDate()
{
  std::vector<int> order(static_cast<size_t>(Count()));
  // Time stamps are gathered once, so the comparisons do not rebuild a QDateTime from the arena
  // each time.
  std::vector<QDateTime> times(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) {
    order[size_t(i)] = i;
    times[size_t(i)] = GetTimeStamp(i);
  }
  // A stable sort keeps entries with equal times in their earlier order: times 5, 3, 5 at indexes
  // 0, 1, 2 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [&](int A, int B) { return times[size_t(A)] < times[size_t(B)]; });
  Reorder(order);
}

void TFileTransferList::SortBySize()
{
  std::vector<int> order(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i)
    order[size_t(i)] = i;
  auto size = [this](int I) {
    const TFileTransferInfo *whole = FWhole[size_t(I)].get();
    return whole ? whole->FSize : FEntries[I].FSize;
  };
  // A greater-than comparison puts the largest stored size first; equal sizes keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int A, int B) { return size(A) > size(B); });
  Reorder(order);
}

void TFileTransferList::RemoveEntry(int Index)
{
  if (!IsValidIndex(Index))
    return;
  // Both vectors are erased at the same position, so later entries shift down by one index in
  // step.
  FEntries.erase(FEntries.begin() + Index);
  FWhole.erase(FWhole.begin() + Index);
}

TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index)
{
  if (!IsValidIndex(Index)) {
    // A caller may have written into the spare item: it is handed out fresh every time.
    FNoItem = TFileTransferInfo(ftNone, QString(), QString(), FCreated, 0, 0);
    return FNoItem;
  }
  std::unique_ptr<TFileTransferInfo> &whole = FWhole[size_t(Index)];
  if (!whole)
    whole = std::make_unique<TFileTransferInfo>(MakeInfo(FEntries[Index]));
  return *whole;
}

TFileTransferInfo TFileTransferList::MakeInfo(const TEntry &Entry) const
{
  const TEntry &e = Entry;
  const QString source = Text(e.Source);
  TFileTransferInfo info(e.Type, source,
                         e.Dest.Offset == e.Source.Offset && e.Dest.Length == e.Source.Length &&
                                 e.Dest.Wide == e.Source.Wide
                             ? source
                             : Text(e.Dest),
                         Time(e), e.Attr, e.DirIndex, e.USize, e.FSize,
                         (e.Flags & efCompressed) != 0, (e.Flags & efZipCompressed) != 0,
                         (e.Flags & efEncrypted) != 0, (e.Flags & efSelected) != 0);
  // Set after construction because the stored type is already ftFile, so the constructor alone
  // would leave FromZip false.
  info.FromZip = (e.Flags & efFromZip) != 0;
  return info;
}

TFileTransferInfo TFileTransferList::ItemInfo(int Index) const
{
  if (!IsValidIndex(Index))
    return TFileTransferInfo(ftNone, QString(), QString(), FCreated, 0, 0);
  if (const TFileTransferInfo *whole = FWhole[size_t(Index)].get())
    return *whole;
  return MakeInfo(FEntries[Index]);
}

const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index) const
{
  // Shares the non-const path, so a const caller can also cause the whole info to be built and
  // kept.
  return const_cast<TFileTransferList *>(this)->GetFileTransferInfo(Index);
}

TFileType TFileTransferList::GetFileType(int Index) const
{
  if (!IsValidIndex(Index))
    return ftNone;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->FType : FEntries[Index].Type;
}

void TFileTransferList::SetFileType(int Index, TFileType Type)
{
  if (!IsValidIndex(Index))
    return;
  if (TFileTransferInfo *whole = FWhole[size_t(Index)].get())
    whole->FType = Type;
  else
    FEntries[Index].Type = Type;
}

bool TFileTransferList::GetSelected(int Index) const
{
  if (!IsValidIndex(Index))
    return false;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->IsSelected : (FEntries[Index].Flags & efSelected) != 0;
}

void TFileTransferList::SetSelected(int Index, bool Selected)
{
  if (!IsValidIndex(Index))
    return;
  if (TFileTransferInfo *whole = FWhole[size_t(Index)].get()) {
    whole->IsSelected = Selected;
    return;
  }
  uint8_t &flags = FEntries[Index].Flags;
  // Toggles only the selection bit, leaving the other flags as they are.
  flags = uint8_t(Selected ? flags | efSelected : flags & ~efSelected);
}

QString TFileTransferList::GetSource(int Index) const
{
  if (!IsValidIndex(Index))
    return QString();
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->FSource : Text(FEntries[Index].Source);
}

QDateTime TFileTransferList::GetTimeStamp(int Index) const
{
  if (!IsValidIndex(Index))
    return FCreated;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->FTimeStamp : Time(FEntries[Index]);
}

int64_t TFileTransferList::GetUSize(int Index) const
{
  if (!IsValidIndex(Index))
    return 0;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->USize : FEntries[Index].USize;
}

bool TFileTransferList::GetCompressed(int Index) const
{
  if (!IsValidIndex(Index))
    return false;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->Compressed : (FEntries[Index].Flags & efCompressed) != 0;
}

bool TFileTransferList::GetEncrypted(int Index) const
{
  if (!IsValidIndex(Index))
    return false;
  const TFileTransferInfo *whole = FWhole[size_t(Index)].get();
  return whole ? whole->Encrypted : (FEntries[Index].Flags & efEncrypted) != 0;
}
