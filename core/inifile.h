// INI files held in memory: every settings file and task file of the programs is read and written
// through TUnicodeIniFile.
//
// The text is read in UTF-16 (either byte order, with byte-order mark), UTF-8 (with or without
// mark) or, when it is not valid UTF-8, Windows-1252. It is always written as UTF-16LE with a
// byte-order mark and CR LF line ends:
//
//   [Section]<CR><LF>
//   Key=Value<CR><LF>
//   <CR><LF>                      (an empty line closes every section)
//
// Loading keeps the order of sections and keys, trims blanks (and control characters) around
// lines, names and values, skips empty lines, lines beginning with ";" and lines before the first
// section; a line of a section without "=" is kept as it stands. A second section line with the
// name of an earlier one adds its keys to the earlier section. Section and key names compare
// without regard to case; they are looked up by their case-folded forms in hash tables, so that
// a file of any number of keys is read and looked up in time that grows with its size. Values
// are stored as they stand, without quote handling.
#pragma once

#include "core/exceptions.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <cstdint>
#include <functional>
#include <list>

// A file could not be created or written. The message is the translated
// "Error writing to "<file name>"" followed by ": " and the system's reason (a full disk, a
// folder at the name); ErrorCode is the Windows error number of the cause.
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Decodes the bytes of an INI file into text: a byte-order mark selects UTF-16LE, UTF-16BE or
// UTF-8; without one, valid UTF-8 is read as UTF-8 and anything else as Windows-1252.
QString DecodeIniText(const QByteArray &Data);

// How the text of a file that another program writes (in its own encoding) is read: a
// byte-order mark always decides; without one, ieDetect takes valid UTF-8 as UTF-8 and anything
// else as Windows-1252, ieAnsi takes Windows-1252, ieUtf8 takes UTF-8.
enum TIniEncoding { ieDetect, ieAnsi, ieUtf8, ieUtf16LE, ieUtf16BE };
// How section names compare: without regard to case, as every INI file of the programs does,
// or exactly, for a file whose sections are named after something that is told apart by case.
enum TIniSectionNames { snAnyCase, snExactCase };
// Decodes Data as Encoding says; Used (when given) receives the encoding that was applied
// (ieAnsi, ieUtf8, ieUtf16LE or ieUtf16BE).
QString DecodeIniText(const QByteArray &Data, TIniEncoding Encoding, TIniEncoding *Used);

// True when the bytes of a file cannot be INI text of any encoding the reader takes, so that
// using the file as empty would lose something: UTF-16 (by byte-order mark) with a broken
// surrogate pair inside the text (a file cut in its last character, at an odd byte or between
// the halves of a pair, is read with its whole characters and is not damaged); text holding NUL or
// other control characters than tab, line and page breaks and the DOS end-of-file mark (binary
// data); text without any section line that has a line other than blanks and comments (another kind
// of file). An empty file, one of blanks and comments only, and legacy ANSI or UTF-8 INI text are
// not damaged.
bool IniTextDamaged(const QByteArray &Data, TIniEncoding Encoding = ieDetect);

class TUnicodeIniFile {
 public:
  // Loads FileName for reading only: the object never writes the file, whatever is changed in
  // memory. A missing or unreadable file gives an empty object.
  static TUnicodeIniFile CreateForRead(const QString &FileName);
  // The same with the section names compared as Names says.
  static TUnicodeIniFile CreateForRead(const QString &FileName, TIniSectionNames Names);
  // Another program's file (Thunderbird's), read as that program reads it: the text decoded as
  // Encoding says (see TIniEncoding), control characters other than NUL taken as text; Used
  // receives the encoding applied (ieAnsi for a missing file).
  static TUnicodeIniFile CreateForRead(const QString &FileName, TIniEncoding Encoding,
                                       TIniEncoding *Used = nullptr);
  // Loads FileName for writing back (a missing file gives an empty object). With ClearEntries
  // every section is removed first. [Unicode] Encoding=UTF-16LE is added when the file has no
  // Encoding entry there; an existing Encoding value stays as it is.
  // A new file is created with the default mode (0666 less the umask) and an existing one keeps
  // its mode; a symbolic link at the name is replaced by the file, never written through (the
  // file it leads to is still read). With PrivateFile (files that hold passwords) the file is
  // always given mode 0600 before any content is written.
  static TUnicodeIniFile CreateForWrite(const QString &FileName, bool ClearEntries,
                                        bool PrivateFile = false);
  // An object held only in memory, loaded from Data (the bytes of a file, read by the caller)
  // and given [Unicode] Encoding=UTF-16LE as CreateForWrite does: it never writes a file itself.
  // The caller stores its Content where a file path will not do (a file below a backup folder
  // goes through the engine's target writer). FileName names the file in messages only.
  static TUnicodeIniFile CreateInMemory(const QString &FileName, const QByteArray &Data = {},
                                        TIniSectionNames Names = snAnyCase);
  // Loads another program's INI file for writing back in the encoding it was read with
  // (Encoding as in CreateForRead; a byte-order mark is written again when there was one),
  // with LF line ends and no [Unicode] section added; read as CreateForRead with an encoding
  // reads it, and a damaged file is never set aside or written over (UpdateFile raises
  // EWriteError).
  static TUnicodeIniFile CreateForRewrite(const QString &FileName, TIniEncoding Encoding);

  // The moved-from object is left empty and read-only, so only one of the two writes the file.
  TUnicodeIniFile(TUnicodeIniFile &&Other) noexcept;
  TUnicodeIniFile(const TUnicodeIniFile &) = delete;
  TUnicodeIniFile &operator=(const TUnicodeIniFile &) = delete;
  TUnicodeIniFile &operator=(TUnicodeIniFile &&) = delete;

  // A writable object whose content was not saved since its last UpdateFile is written back
  // here. A failure does not propagate: it goes to the write-error handler (see below).
  ~TUnicodeIniFile();

  const QString &FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  // True when the file was there but its bytes cannot be INI text (IniTextDamaged): the object
  // then starts empty, as for a missing file, and the file is reported to the notice handler.
  // Before such a file is written over, UpdateFile keeps it beside itself as
  // "<name>.unreadable-<UTC time>" (and reports that too); a file that cannot be set aside is
  // not written (EWriteError).
  bool Damaged() const { return FDamaged; }
  // Why the content of an existing file is not in the object, naming the file: it is damaged
  // (Damaged), or it could not be read (a folder, a FIFO or a device at the name, no access),
  // with the system's reason. Empty when the file was read or is missing. A file that could not
  // be read for reading only is reported to the notice handler as a damaged one is (a writable
  // object's UpdateFile raises EWriteError with the reason instead).
  QString Problem() const;

  // Writes the whole content to the file atomically: the file is replaced only by complete new
  // content, and a failure leaves the existing file as it was. Raises EWriteError when the file
  // cannot be created or written; the failure is then reported only by this exception, not
  // again by the destructor. A writable object whose existing file could not be read is never
  // written (unless it was opened with ClearEntries), so its content cannot be lost: UpdateFile
  // raises EWriteError for it. Does nothing on an object opened for reading.
  void UpdateFile();

  // The bytes UpdateFile writes (for a writable object) or would write.
  QByteArray Content() const { return Encode(); }

  // Writes Value under Ident in the section [Unicode] (the program's name and version).
  void WriteProgramInfo(const QString &Ident, const QString &Value);

  // The value as stored; Default when the section or key is missing (an empty value is a value).
  QString ReadString(const QString &Section, const QString &Ident, const QString &Default) const;
  // Integers: a text longer than two characters that begins with "0x" or "0X" is hexadecimal;
  // otherwise the general integer syntax (decimal, or "$" and hexadecimal digits). Default when
  // the key is missing or the text does not convert. ReadInteger also gives Default for a
  // decimal value outside the 32-bit range; a hexadecimal value of up to 32 bits is taken as a
  // 32-bit pattern ("0xFFFFFFFF" is -1).
  int ReadInteger(const QString &Section, const QString &Ident, int Default) const;
  qint64 ReadInt64(const QString &Section, const QString &Ident, qint64 Default) const;
  // An integer, 0 meaning false; Default when missing or not an integer.
  bool ReadBool(const QString &Section, const QString &Ident, bool Default) const;

  // Replaces the value of an existing key (taking Ident's spelling) or appends the key; the
  // section is appended when it does not exist.
  void WriteString(const QString &Section, const QString &Ident, const QString &Value);
  void WriteInteger(const QString &Section, const QString &Ident, int Value);
  void WriteInt64(const QString &Section, const QString &Ident, qint64 Value);
  // Written as "1" or "0".
  void WriteBool(const QString &Section, const QString &Ident, bool Value);

  // True when the section holds at least one entry; a section without entries counts as
  // missing.
  bool SectionExists(const QString &Section) const;
  bool ValueExists(const QString &Section, const QString &Ident) const;
  // The section names in file order.
  QStringList ReadSections() const;
  // The key names of a section in file order (empty for a missing section).
  QStringList ReadSection(const QString &Section) const;
  // The entries of a section as "Key=Value" lines (other lines as they stand).
  QStringList ReadSectionValues(const QString &Section) const;

  // Removes the section with its entries.
  void EraseSection(const QString &Section);
  // Removes every entry of the section while the section itself stays (it is written as a
  // section line without keys); nothing happens when the section does not exist.
  void EraseSectionValues(const QString &Section);
  // Removes one key.
  void DeleteKey(const QString &Section, const QString &Ident);

  // Receives the failures of the write-back in the destructor. The default handler writes the
  // message as a warning to the log (standard error). Returns the handler that was set before;
  // an empty handler restores the default.
  using TWriteErrorHandler = std::function<void(const EWriteError &Error)>;
  static TWriteErrorHandler SetWriteErrorHandler(TWriteErrorHandler Handler);

  // Receives the notices about files that cannot be read (see Damaged), each naming the file: one
  // when a file is found damaged (once for each state of the file, however often it is read)
  // and one when it was set aside. The default handler writes them as warnings to the log
  // (standard error); the program layer shows them to the user. Returns the handler that was set
  // before; an empty handler restores the default.
  using TNoticeHandler = std::function<void(const QString &Text)>;
  static TNoticeHandler SetNoticeHandler(TNoticeHandler Handler);

 private:
  struct TEntry {
    QString Name;   // the key, or the whole line when it holds no "="
    QString Value;
    bool IsPair = true;
  };
  // Lists, so that erasing an entry or a section leaves the positions of the others valid.
  using TEntryList = std::list<TEntry>;
  struct TSection {
    QString Name;
    TEntryList Entries;
    // The key entries by case-folded name, each name's entries in file order: a file may hold
    // a key twice, and the first one is the one read, written and deleted.
    QHash<QString, QVarLengthArray<TEntryList::iterator, 1>> Keys;
  };
  using TSectionList = std::list<TSection>;

  TUnicodeIniFile(const QString &FileName, bool ReadOnly);

  void Load(TIniEncoding Encoding = ieDetect, TIniEncoding *Used = nullptr);
  void Parse(const QString &Text);
  void ReportDamaged() const;
  void ReportUnreadable() const;
  QString DamagedText() const;
  // False when the file, in the state it has now, was reported already.
  bool FirstReportOfState() const;
  QByteArray Encode() const;
  // The error of a failed write with Code and Reason (empty: the reason Code stands for).
  EWriteError WriteError(uint32_t Code, const QString &Reason = QString()) const;

  // The name Section is found under in FSectionIndex.
  QString SectionKey(const QString &Section) const;
  const TSection *FindSection(const QString &Section) const;
  TSection *FindSection(const QString &Section);
  TSection &SectionForWrite(const QString &Section);
  static void AppendEntry(TSection &Sect, TEntry Entry);
  const TEntry *FindEntry(const QString &Section, const QString &Ident) const;
  void Changed() { FDirty = !FReadOnly; }

  QString FFileName;
  TSectionList FSections;  // in file order
  // The sections by case-folded name (by name with FExactSections).
  QHash<QString, TSectionList::iterator> FSectionIndex;
  bool FExactSections = false;
  bool FReadOnly = true;
  bool FPrivate = false;
  // How the file is read and written: UTF-16LE with mark and CR LF (our files), or the foreign
  // file's own encoding with LF, control characters in it taken as text (as its own program
  // takes them), and never set aside when damaged.
  bool FForeign = false;
  TIniEncoding FWriteEncoding = ieUtf16LE;
  bool FWriteMark = true;
  // Content not yet saved by UpdateFile.
  bool FDirty = false;
  // Windows error number of a failed read of an existing file; 0 when it was read or missing.
  uint32_t FLoadError = 0;
  QString FLoadReason;  // the reason of FLoadError in a user's words
  // The file's bytes cannot be INI text; it is set aside before it is written over.
  bool FDamaged = false;
};

// Reads one Boolean (an integer, 0 = false) from an INI file opened for reading; Default when the
// file, the section or the key is missing or the value is not an integer.
bool ReadIniBool(const QString &FileName, const QString &Section, const QString &Ident,
                 bool Default);

// One integer value of an INI file (any of the encodings core/inifile.h reads); Default when the
// file, the section or the key is missing or the value is not a number.
int ReadIniInteger(const QString &FileName, const QString &Section, const QString &Ident,
                   int Default);
