// The restore program's list of files to transfer: a list of named entries, each carrying a
// TFileTransferInfo with the entry's kind, selection, compression and encryption flags, source
// and destination names, time stamp, attributes and sizes. The zip page keeps every folder and
// file of the opened archives in one such list, in directory order. No widgets, no threads.
//
// Invalid indexes: every accessor and every operation that takes an index treats an index
// outside 0 .. Count()-1 the same way, whatever its sign: readers answer with NoItem, ftNone or
// false, writers do nothing.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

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

  // The entry's info, or NoItem (ftNone, empty names, not selected) for an invalid index. The
  // reference to NoItem is read-only in intent: changes made to it are not kept.
  TFileTransferInfo &GetFileTransferInfo(int Index);
  const TFileTransferInfo &GetFileTransferInfo(int Index) const;
  TFileType GetFileType(int Index) const;
  void SetFileType(int Index, TFileType Type);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Selected);

 private:
  struct TEntry {
    QString Name;
    std::unique_ptr<TFileTransferInfo> Info;
  };
  int Append(const QString &AName, TFileTransferInfo Info);
  QList<std::shared_ptr<TEntry>> FEntries;
  QDateTime FCreated;
  mutable TFileTransferInfo FNoItem;
};
