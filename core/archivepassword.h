// The password of an archive or an encrypted file, with its AES key mode, as one value: it is
// handed from the question that asked for it to the reader that needs it, and its bytes are
// overwritten when the value ends (also in the copies it was assigned over).
#pragma once

#include <QByteArray>
#include <QString>

class TArchivePassword {
 public:
  TArchivePassword() = default;
  // KeyMode 1..3 fixes the AES strength; any other value lets the reader choose it from the
  // password (as TCrypt::SetKeyMode does).
  explicit TArchivePassword(const QByteArray &Password, int KeyMode = 0);
  // The bytes of a password typed as text (AnsiPassword of core/crypt.h); the intermediate copy
  // is overwritten too.
  static TArchivePassword FromText(const QString &Text, int KeyMode = 0);
  TArchivePassword(const TArchivePassword &Other);
  TArchivePassword(TArchivePassword &&Other) noexcept;
  TArchivePassword &operator=(const TArchivePassword &Other);
  TArchivePassword &operator=(TArchivePassword &&Other) noexcept;
  ~TArchivePassword();

  // The password bytes (Windows-1252, as the formats store them).
  const QByteArray &Password() const { return FPassword; }
  int KeyMode() const { return FKeyMode; }
  void SetKeyMode(int Value) { FKeyMode = Value; }
  // Overwrites the password with (an own copy of) Password; the key mode stays.
  void SetPassword(const QByteArray &Password);
  bool IsEmpty() const { return FPassword.isEmpty(); }
  // Overwrites and empties the password; the key mode becomes 0.
  void Clear();

  friend bool operator==(const TArchivePassword &A, const TArchivePassword &B)
  {
    return A.FKeyMode == B.FKeyMode && A.FPassword == B.FPassword;
  }

 private:
  // The tests' look at a buffer after it is overwritten and before it is released.
  friend struct TArchivePasswordWipeCheck;
  using TWipeCheck = void (*)(const char *Data, qsizetype Size);
  static inline TWipeCheck FWipeCheck = nullptr;
  static void Wipe(QByteArray &Bytes);

  QByteArray FPassword;  // never shared with another QByteArray: wiping reaches the only copy
  int FKeyMode = 0;
};
