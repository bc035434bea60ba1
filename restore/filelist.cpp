#include "restore/filelist.h"


#include <algorithm>

bool IsFileItem(TFileType Type)
{
  return Type == ftFile || Type == ftLink;
}

bool IsDirItem(TFileType Type, bool WithEmpty)
{
  return Type == ftDir || (WithEmpty && Type == ftEmpty);
}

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

TFileTransferList::TFileTransferList()
    : FCreated(QDateTime::currentDateTime()),
      FNoItem(ftNone, QString(), QString(), FCreated, 0, 0)
{
}

QString TFileTransferList::Strings(int Index) const
{
  return IsValidIndex(Index) ? FEntries[Index]->Name : QString();
}

void TFileTransferList::Clear()
{
  FEntries.clear();
}

int TFileTransferList::Append(const QString &AName, TFileTransferInfo Info)
{
  auto entry = std::make_shared<TEntry>();
  entry->Name = AName;
  entry->Info = std::make_unique<TFileTransferInfo>(std::move(Info));
  FEntries.append(std::move(entry));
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
  if (!IsValidIndex(FIndex))
    return;
  TFileTransferInfo &info = *FEntries[FIndex]->Info;
  if (!(ATmSt > info.FTimeStamp))
    return;
  info.FSource = ASource;
  info.FTimeStamp = ATmSt;
  info.FAttr = AAttr;
  info.DirIndex = AIndex;
  info.USize = AUSize;
  info.FSize = AFSize;
  info.Compressed = AComp;
  info.ZipCompressed = AZip;
  info.Encrypted = AEnc;
}

void TFileTransferList::SetError(int FIndex, const QString &AMsg)
{
  if (!IsValidIndex(FIndex))
    return;
  FEntries[FIndex]->Name = AMsg;
  FEntries[FIndex]->Info->FType = ftError;
}

void TFileTransferList::UpdateIndex(int FIndex, int AIndex)
{
  if (IsValidIndex(FIndex))
    FEntries[FIndex]->Info->DirIndex = AIndex;
}

int TFileTransferList::IndexOfDestFile(const QString &FileName) const
{
  for (int i = 0; i < Count(); ++i)
    if (FEntries[i]->Info->FDest.compare(FileName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

int TFileTransferList::IndexOfSourceFile(const QString &FileName, int MaxCount) const
{
  const int last = MaxCount < 0 ? Count() : std::min(MaxCount, Count());
  for (int i = 0; i < last; ++i)
    if (FEntries[i]->Info->FSource.compare(FileName, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

void TFileTransferList::SortByDate()
{
  std::stable_sort(FEntries.begin(), FEntries.end(), [](const auto &A, const auto &B) {
    return A->Info->FTimeStamp < B->Info->FTimeStamp;
  });
}

void TFileTransferList::SortBySize()
{
  std::stable_sort(FEntries.begin(), FEntries.end(),
                   [](const auto &A, const auto &B) { return A->Info->FSize > B->Info->FSize; });
}

void TFileTransferList::RemoveEntry(int Index)
{
  if (IsValidIndex(Index))
    FEntries.removeAt(Index);
}

TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index)
{
  if (IsValidIndex(Index))
    return *FEntries[Index]->Info;
  // A caller may have written into the spare item: it is handed out fresh every time.
  FNoItem = TFileTransferInfo(ftNone, QString(), QString(), FCreated, 0, 0);
  return FNoItem;
}

const TFileTransferInfo &TFileTransferList::GetFileTransferInfo(int Index) const
{
  return const_cast<TFileTransferList *>(this)->GetFileTransferInfo(Index);
}

TFileType TFileTransferList::GetFileType(int Index) const
{
  return IsValidIndex(Index) ? FEntries[Index]->Info->FType : ftNone;
}

void TFileTransferList::SetFileType(int Index, TFileType Type)
{
  if (IsValidIndex(Index))
    FEntries[Index]->Info->FType = Type;
}

bool TFileTransferList::GetSelected(int Index) const
{
  return IsValidIndex(Index) && FEntries[Index]->Info->IsSelected;
}

void TFileTransferList::SetSelected(int Index, bool Selected)
{
  if (IsValidIndex(Index))
    FEntries[Index]->Info->IsSelected = Selected;
}
