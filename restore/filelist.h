// The restore program's list of files to transfer: a list of named entries, each carrying a
// TFileTransferInfo with the entry's kind, selection, compression and encryption flags, source
// and destination names, time stamp, attributes and sizes. The zip page keeps every folder and
// file of the opened archives in one such list, in directory order. No widgets, no threads.
//
// An entry is kept compact: its texts lie in one buffer of the list, shared where they are
// equal (a member's source and destination, its name and the destination's name part), a text
// of ASCII characters at one byte a character. The
// single-field readers take them from there; GetFileTransferInfo makes the entry's whole info
// the first time it is asked for, and from then on that info is the entry (what its caller
// writes is kept; the reference stays valid until the entry is removed or the list cleared).
//
// Invalid indexes: every accessor and every operation that takes an index treats an index
// outside 0 .. Count()-1 the same way, whatever its sign: readers answer with NoItem, ftNone or
// false, writers do nothing.
#pragma once

#include "platform/filestatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

enum TFileType : uint8_t {
  ftRoot,
  ftZipName,
  ftDir,
  ftFile,
  ftZipFile,
  ftDirUp,
  ftEmpty,
  ftTarget,
  ftLink,
  ftSubRoot,
  ftError,
  ftNone,
};

// The display order of a list (indexes into it).
using TIndexArray = QList<int>;

// True for ftFile and ftLink.
bool IsFileItem(TFileType Type);
// True for ftDir, and for ftEmpty when WithEmpty.
bool IsDirItem(TFileType Type, bool WithEmpty);

class TFileTransferInfo {
 public:
  // The full form. ftZipFile is stored as ftFile with FromZip set; FName is the name part of
  // ADest.
  TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest,
                    const QDateTime &ATmSt, int AAttr, int AIndex, int64_t AUSize, int64_t AFSize,
                    bool AComp, bool AZip, bool AEnc, bool ASel);
  // Index 0, USize 0, flags cleared, not selected.
  TFileTransferInfo(TFileType AType, const QString &ASource, const QString &ADest,
                    const QDateTime &ATmSt, int64_t AFSize, int AAttr);
  // Index and sizes 0, only AComp of the flags, selected.
  static TFileTransferInfo CreateAndSelect(TFileType AType, const QString &ASource,
                                           const QString &ADest, const QDateTime &ATmSt,
                                           int AAttr, bool AComp = false);

  TFileType FType = ftNone;
  bool IsSelected = false;
  bool Compressed = false;
  bool ZipCompressed = false;
  bool Encrypted = false;
  bool FromZip = false;
  QString FName;
  QString FSource;
  QString FDest;
  QDateTime FTimeStamp;
  int DirIndex = 0;
  int FAttr = 0;
  int64_t USize = 0;
  int64_t FSize = 0;
};

class TFileTransferList {
 public:
  TFileTransferList();
  TFileTransferList(const TFileTransferList &) = delete;
  TFileTransferList &operator=(const TFileTransferList &) = delete;

  int Count() const { return int(FEntries.size()); }
  bool IsValidIndex(int Index) const { return Index >= 0 && Index < Count(); }
  // The name shown for an entry; empty for an invalid index.
  QString Strings(int Index) const;
  void Clear();
  // Room for Entries more entries with Chars more characters of text, for a caller that knows
  // what comes (a zip directory), so that the list does not outgrow its memory on the way.
  void Reserve(int Entries, qsizetype Chars);

  int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
              const QDateTime &ATmSt, int AAttr, int AIndex, int64_t AUSize, int64_t AFSize,
              bool AComp, bool AZip, bool AEnc, bool ASel);
  int AddItem(const QString &AName, TFileType AType, const QString &ASource, const QString &ADest,
              const QDateTime &ATmSt, int AAttr);
  // An empty destination and the stored size AFSize.
  int AddItem(const QString &AName, TFileType AType, const QString &ASource,
              const QDateTime &ATmSt, int64_t AFSize, int AAttr);
  int AddError(const QString &AMsg);
  int AddAndSelectItem(const QString &AName, TFileType AType, const QString &ASource,
                       const QString &ADest, const QDateTime &ATmSt, int AAttr,
                       bool AComp = false);

  // Only when ATmSt is later than the entry's time stamp: source, time, attributes, DirIndex,
  // both sizes and the three flags are replaced (name, destination, type and selection stay).
  void UpdateItem(int FIndex, const QString &ASource, const QDateTime &ATmSt, int AAttr,
                  int AIndex, int64_t AUSize, int64_t AFSize, bool AComp, bool AZip, bool AEnc);
  // The entry becomes ftError with the text AMsg.
  void SetError(int FIndex, const QString &AMsg);
  void UpdateIndex(int FIndex, int AIndex);

  // First entry whose destination (resp. source among the first MaxCount, all when MaxCount is
  // negative) equals FileName without regard to case; -1 when there is none.
  int IndexOfDestFile(const QString &FileName) const;
  int IndexOfSourceFile(const QString &FileName, int MaxCount) const;

  // Oldest first; largest stored size first.
  void SortByDate();
  void SortBySize();

  void RemoveEntry(int Index);

  // The archive file Archive (the source of its ftZipName entry) as it was read for the list:
  // a restore from the list reads only that file. ArchiveStatus: nullptr when none was noted.
  void SetArchiveStatus(const QString &Archive, const platform::FileStatus &Status)
  {
    FArchives.insert(Archive, Status);
  }
  const platform::FileStatus *ArchiveStatus(const QString &Archive) const
  {
    const auto found = FArchives.constFind(Archive);
    return found == FArchives.cend() ? nullptr : &*found;
  }

  // The entry's info, or NoItem (ftNone, empty names, not selected) for an invalid index. The
  // reference to NoItem is read-only in intent: changes made to it are not kept.
  TFileTransferInfo &GetFileTransferInfo(int Index);
  const TFileTransferInfo &GetFileTransferInfo(int Index) const;
  // The entry's info as GetFileTransferInfo has it, made for the caller and not kept: a walk
  // over a whole list leaves the list compact.
  TFileTransferInfo ItemInfo(int Index) const;
  TFileType GetFileType(int Index) const;
  void SetFileType(int Index, TFileType Type);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Selected);
  // Single fields without making the entry's info (a list of archive members keeps its texts in
  // one buffer and makes an info only for what asks for one): as GetFileTransferInfo(Index) has
  // them.
  QString GetSource(int Index) const;
  QDateTime GetTimeStamp(int Index) const;
  int64_t GetUSize(int Index) const;
  bool GetCompressed(int Index) const;
  bool GetEncrypted(int Index) const;

 private:
  // A piece of FArena: Length characters from byte Offset on, one byte each (ASCII) or, when
  // Wide, two (UTF-16).
  struct TSpan {
    uint32_t Offset = 0;
    uint32_t Length : 31 = 0;
    uint32_t Wide : 1 = 0;
  };
  // The time stamp: an instant with its offset from UTC (how zip members' times are made), or
  // one of FOtherTimes (local times, time zones, invalid times) by index.
  enum TTimeKind : uint8_t { tkOffset, tkUtc, tkOther };
  enum TEntryFlag : uint8_t {
    efSelected = 1,
    efCompressed = 2,
    efZipCompressed = 4,
    efEncrypted = 8,
    efFromZip = 16,
  };
  // One entry without a string of its own: its texts are spans of the arena (the destination
  // shares the source's span when they are equal, the name the destination's tail when it is
  // the destination's name part).
  struct TEntry {
    TSpan Name, Source, Dest;
    int64_t USize = 0;
    int64_t FSize = 0;
    int64_t Msecs = 0;   // tkOffset, tkUtc: since the epoch
    int32_t Offset = 0;  // tkOffset: seconds east of UTC; tkOther: index into FOtherTimes
    int32_t DirIndex = 0;
    int32_t Attr = 0;
    TFileType Type = ftNone;
    TTimeKind TimeKind = tkOther;
    uint8_t Flags = 0;
  };

  int Append(const QString &AName, const TFileTransferInfo &Info);
  TSpan Store(const QString &Text);
  QString Text(TSpan Span) const;
  bool SameText(TSpan Span, const QString &Text, Qt::CaseSensitivity Cs) const;
  void SetTime(TEntry &Entry, const QDateTime &Time);
  QDateTime Time(const TEntry &Entry) const;
  // The whole info of an entry kept compact.
  TFileTransferInfo MakeInfo(const TEntry &Entry) const;
  // Reorders the entries (and what was handed out of them) by Order, a permutation of indexes.
  void Reorder(const std::vector<int> &Order);

  // Every text of the list, one after the other.
  QByteArray FArena;
  QList<TEntry> FEntries;  // grows in place: no second copy while it grows
  std::vector<QDateTime> FOtherTimes;
  // The entries handed out whole by GetFileTransferInfo, by index (nullptr for the others):
  // from then on that object is the entry, whatever its caller writes into it.
  mutable std::vector<std::unique_ptr<TFileTransferInfo>> FWhole;
  QDateTime FCreated;
  mutable TFileTransferInfo FNoItem;
  QHash<QString, platform::FileStatus> FArchives;
};
