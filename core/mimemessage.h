// Internet mail messages as the mailer sends them: header fields (RFC 5322) with non-ASCII words
// encoded (RFC 2047) and long lines folded, plain text, HTML with its plain alternative, and
// file attachments in base64 (MIME). Lines end with CR LF; dot-stuffing is the transport's job.
// No widgets; any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// How the text of a message is sent.
enum TContentType {
  ctAscii,  // plain text in ISO-8859-1 (UTF-8 when the text has characters outside it)
  ctHtml,   // HTML, with the plain text as alternative when there is one
  ctUtf8,   // plain text in UTF-8
};

// The priority a message announces (X-Priority and Importance; nothing for normal).
enum TMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// One mail address: an optional display name and the address itself.
struct TMailAddress {
  QString Name;
  QString Address;

  // "Name <address>", or the address alone without a name.
  QString Text() const;
  bool operator==(const TMailAddress &Other) const = default;
};

// A list of mail addresses, read and written as comma-separated text.
class TMailAddressList {
 public:
  void Clear() { FItems.clear(); }
  void Add(const TMailAddress &Address) { FItems.append(Address); }
  void Add(const QString &Address, const QString &Name = QString())
  {
    FItems.append({Name, Address});
  }
  int Count() const { return int(FItems.size()); }
  const QList<TMailAddress> &Items() const { return FItems; }

  // Replaces the list with the addresses of Text: entries separated by "," or ";" (not inside
  // quotes or angle brackets), each "address", "<address>", "Name <address>" or
  // "\"Name\" <address>"; empty entries are left out.
  void SetEMailAddresses(const QString &Text);
  // The entries as comma-separated text (TMailAddress::Text joined by ", ").
  QString EMailAddresses() const;

 private:
  QList<TMailAddress> FItems;
};

// Parses one entry of an address list ("Name <address>" and the other forms above).
TMailAddress ParseMailAddress(const QString &Text);

// True when Address can go into an SMTP command and a header unchanged: 1 to 254 characters of
// printable ASCII without spaces, "<", ">", ",", quotes or backslashes.
bool IsUsableMailAddress(const QString &Address);

// What a message is made of.
struct TMimeMessageData {
  TMailAddress From;
  QList<TMailAddress> To;
  QList<TMailAddress> Cc;  // blind copies are only in the envelope, never in the message
  QString Subject;
  QStringList Body;      // plain text, one entry per line
  QStringList HTMLBody;  // HTML text, one entry per line
  TContentType ContentType = ctAscii;
  // "path" or "path|type": a full content type with "/", or a subtype of "application/";
  // without a type the type follows the file name.
  QStringList Attachments;
  // Further header fields in their order; a field the message writes itself is left out.
  QList<QPair<QString, QString>> ExtraHeaders;
  TMessagePriority Priority = mpNormal;
  QDateTime Date;  // invalid: now
};

// The message as bytes ready for the DATA phase (CR LF line ends, no dot-stuffing), or nothing
// when an attachment cannot be read; Error then says which and why. The whole message in memory:
// for sending or saving, TMimeMessageStream keeps attachments out of it.
std::optional<QByteArray> BuildMimeMessage(const TMimeMessageData &Data, QString *Error = nullptr);

// The message of BuildMimeMessage as a stream: headers and text parts are built at once, each
// attachment is read from its file block by block (base64 in lines of 76 characters) while the
// message is read, so memory does not grow with the attachments. The bytes are those
// BuildMimeMessage gives. Attachments are opened by Open and their sizes taken then; a file
// that turns out shorter when it is read, or that cannot be read, fails the stream instead of
// giving a message with a part cut short. One thread at a time.
class TMimeMessageStream {
 public:
  TMimeMessageStream();
  ~TMimeMessageStream();
  TMimeMessageStream(const TMimeMessageStream &) = delete;
  TMimeMessageStream &operator=(const TMimeMessageStream &) = delete;

  // Builds the message and opens every attachment; false when one cannot be opened (ErrorText
  // says which and why).
  bool Open(const TMimeMessageData &Data);
  // The size of the whole message, known after Open.
  int64_t Size() const { return FSize; }
  // The bytes read so far.
  int64_t Position() const { return FPosition; }
  // Copies the next bytes of the message, at most MaxSize, to Buffer: their count, 0 at the end,
  // -1 when an attachment fails (ErrorText says which and why; every later call gives -1).
  int64_t Read(char *Buffer, int64_t MaxSize);
  const QString &ErrorText() const { return FError; }

 private:
  struct TPiece;
  // Refills FBlock with the next block of the attachment of the current piece; false on failure.
  bool EncodeNextBlock(TPiece &Piece);
  bool Fail(const QString &Error);

  std::vector<TPiece> FPieces;
  size_t FCurrent = 0;         // the piece being read
  int64_t FPieceOffset = 0;    // bytes of a text piece taken, or of an attachment's file
  QByteArray FRaw, FBlock;     // an attachment's block as read and as encoded
  qsizetype FBlockOffset = 0;  // bytes of FBlock taken
  int64_t FSize = 0, FPosition = 0;
  QString FError;
};

// ---- The pieces (public for the tests) -------------------------------------------------------

// Text with CR, LF and the other control characters except TAB removed: what every header value
// goes through.
QString CleanHeaderValue(const QString &Value);

// "Name: Value" for an unstructured field (Subject and the like), folded into lines of at most
// 78 characters where the text has room to break, encoded as RFC 2047 words ("=?UTF-8?B?...?=")
// when it has non-ASCII characters or a word too long for a line. Ends with CR LF.
QByteArray UnstructuredHeader(const QByteArray &Name, const QString &Value);

// "Name: addr, addr" for an address field: display names quoted as needed, non-ASCII names as
// encoded words, folded between addresses. Ends with CR LF.
// Addresses that IsUsableMailAddress refuses are left out; without any, the field is empty text.
QByteArray AddressHeader(const QByteArray &Name, const QList<TMailAddress> &Addresses);

// The content type of an attachment entry ("path|type"): the given full type, "application/"
// and the given subtype, or the type the file name suggests ("application/octet-stream" when it
// suggests none). Path receives the file's path.
QString AttachmentContentType(const QString &Entry, QString *Path = nullptr);
