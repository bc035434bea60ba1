/*
 * Keeps an archive password in a QByteArray of its own and overwrites it with OPENSSL_cleanse
 * wherever a value gives its bytes up: on destruction, before an assignment or SetPassword
 * replaces them, and in Clear. Each store of bytes goes through OwnCopy or takes the buffer over
 * by a move, so the wiped buffer is the only copy this class made. A moved-from value is left
 * empty with key mode 0.
 */
#include "core/archivepassword.h"

#include "core/crypt.h"

#include <openssl/crypto.h>

namespace {
// A deep copy: the bytes are not shared with the caller's QByteArray, so wiping ours leaves no
// copy behind that we made.
QByteArray OwnCopy(const QByteArray &Bytes)
{
  return QByteArray(Bytes.constData(), Bytes.size());
}
}  // namespace

void TArchivePassword::Wipe(QByteArray &Bytes)
{
  if (!Bytes.isEmpty()) {
    OPENSSL_cleanse(Bytes.data(), size_t(Bytes.size()));
    if (FWipeCheck)
      FWipeCheck(Bytes.constData(), Bytes.size());
  }
  // An empty array needs no overwrite; assigning a fresh empty one releases the old buffer either
  // way.
  Bytes = QByteArray();
}

TArchivePassword::TArchivePassword(const QByteArray &Password, int KeyMode)
    : FPassword(OwnCopy(Password)), FKeyMode(KeyMode)
{
}

TArchivePassword TArchivePassword::FromText(const QString &Text, int KeyMode)
{
  QByteArray bytes = AnsiPassword(Text);
  TArchivePassword result(bytes, KeyMode);
  Wipe(bytes);
  return result;
}

TArchivePassword::TArchivePassword(const TArchivePassword &Other)
    : FPassword(OwnCopy(Other.FPassword)), FKeyMode(Other.FKeyMode)
{
}

TArchivePassword::TArchivePassword(TArchivePassword &&Other) noexcept
    : FPassword(std::move(Other.FPassword)), FKeyMode(Other.FKeyMode)
{
  Other.FPassword = QByteArray();
  Other.FKeyMode = 0;
}

TArchivePassword &TArchivePassword::operator=(const TArchivePassword &Other)
{
  // Self-assignment is skipped because Wipe would destroy the bytes about to be copied.
  if (this != &Other) {
    Wipe(FPassword);
    FPassword = OwnCopy(Other.FPassword);
    FKeyMode = Other.FKeyMode;
  }
  return *this;
}

TArchivePassword &TArchivePassword::operator=(TArchivePassword &&Other) noexcept
{
  if (this != &Other) {
    Wipe(FPassword);
    FPassword = std::move(Other.FPassword);
    Other.FPassword = QByteArray();
    FKeyMode = Other.FKeyMode;
    Other.FKeyMode = 0;
  }
  return *this;
}

TArchivePassword::~TArchivePassword() { Wipe(FPassword); }

void TArchivePassword::SetPassword(const QByteArray &Password)
{
  // Handing this value its own bytes back (as SetPassword(Password())) would wipe the source
  // before the copy, so the call returns at once.
  if (Password.constData() == FPassword.constData())
    return;
  Wipe(FPassword);
  FPassword = OwnCopy(Password);
}

void TArchivePassword::Clear()
{
  Wipe(FPassword);
  FKeyMode = 0;
}
