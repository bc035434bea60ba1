/*
 * Tests TArchivePassword's handling of its bytes: each value owns its own buffer, copies never
 * share one with their source, and moves hand the buffer over and leave the source empty. They
 * also check equality and that every buffer it releases is zeroed first. The wipe is watched
 * through the static FWipeCheck hook, which TArchivePasswordWipeCheck installs for as long as it
 * lives, one instance per case.
 */
#include "core/archivepassword.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Records every buffer the password type overwrites, as it is just before it is released, so
// that the tests see the wipe without reading freed memory.
struct TArchivePasswordWipeCheck {
  // One released buffer: its size and whether all of its bytes were zero when the hook was called.
  struct TWiped {
    qsizetype Size;
    bool AllZero;
  };

  TArchivePasswordWipeCheck()
  {
    // Starts each check with an empty record, so a case sees only the buffers it released itself.
    Wiped().clear();
    TArchivePassword::FWipeCheck = &Record;
  }
  ~TArchivePasswordWipeCheck() { TArchivePassword::FWipeCheck = nullptr; }
  // Copying is deleted because a copy's destructor would reset the static hook while the original
  // is still active.
  TArchivePasswordWipeCheck(const TArchivePasswordWipeCheck &) = delete;
  TArchivePasswordWipeCheck &operator=(const TArchivePasswordWipeCheck &) = delete;

  // A function-local static, because Record is a plain function pointer with no object through
  // which to reach the record.
  static std::vector<TWiped> &Wiped()
  {
    static std::vector<TWiped> wiped;
    return wiped;
  }

 private:
  static void Record(const char *Data, qsizetype Size)
  {
    bool allZero = true;
    // A buffer of size 0 counts as all zero.
    for (qsizetype i = 0; i < Size; ++i)
      allZero = allZero && Data[i] == 0;
    Wiped().push_back({Size, allZero});
  }
};

namespace {
const QByteArray kSecret("geheim 123");
}  // namespace

TEST(ArchivePassword, HoldsItsOwnCopyOfTheBytes)
{
  const QByteArray source = kSecret;
  const TArchivePassword password(source, 2);
  EXPECT_EQ(password.Password(), kSecret);
  EXPECT_EQ(password.KeyMode(), 2);
  EXPECT_FALSE(password.IsEmpty());
  // Different data pointers show a deep copy rather than QByteArray's implicit sharing.
  EXPECT_NE(password.Password().constData(), source.constData());

  const TArchivePassword none;
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(none.KeyMode(), 0);
}

TEST(ArchivePassword, CopiesLeaveTheSourceAndShareNoBytes)
{
  const TArchivePassword source(kSecret, 3);

  const TArchivePassword constructed(source);
  TArchivePassword assigned(QByteArray("old one"), 1);
  assigned = source;
  const TArchivePassword *copies[] = {&constructed, &assigned};
  for (const TArchivePassword *copy : copies) {
    EXPECT_EQ(*copy, source);
    EXPECT_EQ(copy->KeyMode(), 3);
    EXPECT_NE(copy->Password().constData(), source.Password().constData());
  }
  EXPECT_EQ(source.Password(), kSecret);
  EXPECT_EQ(source.KeyMode(), 3);

  TArchivePassword self(kSecret, 1);
  const TArchivePassword &alias = self;
  // Self-assignment must keep the bytes; wiping the target before copying would wipe the source as
  // well.
  self = alias;
  EXPECT_EQ(self, TArchivePassword(kSecret, 1));
}

TEST(ArchivePassword, MovesEmptyTheSource)
{
  TArchivePassword first(kSecret, 2);
  const char *bytes = first.Password().constData();
  TArchivePassword constructed(std::move(first));
  EXPECT_EQ(constructed, TArchivePassword(kSecret, 2));
  // The move keeps the very same buffer.
  EXPECT_EQ(constructed.Password().constData(), bytes);  // taken over, not copied
  EXPECT_TRUE(first.IsEmpty());                          // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(first.KeyMode(), 0);                         // NOLINT(bugprone-use-after-move)

  TArchivePassword assigned(QByteArray("old one"), 1);
  assigned = std::move(constructed);
  EXPECT_EQ(assigned, TArchivePassword(kSecret, 2));
  EXPECT_TRUE(constructed.IsEmpty());   // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(constructed.KeyMode(), 0);  // NOLINT(bugprone-use-after-move)
}

TEST(ArchivePassword, ClearEmptiesAndResetsTheKeyMode)
{
  TArchivePassword password(kSecret, 3);
  password.Clear();
  EXPECT_TRUE(password.IsEmpty());
  EXPECT_EQ(password.KeyMode(), 0);
  EXPECT_EQ(password, TArchivePassword());
  password.Clear();  // clearing an empty value is harmless
  EXPECT_TRUE(password.IsEmpty());
}

TEST(ArchivePassword, SetPasswordKeepsTheKeyMode)
{
  TArchivePassword password(QByteArray("old"), 3);
  const QByteArray source = kSecret;
  password.SetPassword(source);
  EXPECT_EQ(password, TArchivePassword(kSecret, 3));
  EXPECT_NE(password.Password().constData(), source.constData());
  password.SetPassword(password.Password());  // its own bytes: unchanged
  EXPECT_EQ(password, TArchivePassword(kSecret, 3));
  // Empty bytes empty the value, but unlike Clear the key mode 3 stays.
  password.SetPassword(QByteArray());
  EXPECT_TRUE(password.IsEmpty());
  EXPECT_EQ(password.KeyMode(), 3);
}

TEST(ArchivePassword, FromTextTakesTheCodePageBytes)
{
  const TArchivePassword password = TArchivePassword::FromText(QString::fromUtf8("Grüße €"), 2);
  // The literal is split because a hex escape takes every following hex digit, so \xDFe would be
  // read as one escape. Seven characters give seven bytes.
  EXPECT_EQ(password.Password(), QByteArray("Gr\xFC\xDF"
                                            "e \x80"));
  EXPECT_EQ(password.KeyMode(), 2);
  EXPECT_TRUE(TArchivePassword::FromText(QString()).IsEmpty());
}

TEST(ArchivePassword, EqualityComparesBytesAndKeyMode)
{
  struct TCase {
    const char *Name;
    TArchivePassword A, B;
    bool Equal;
  };
  const TCase cases[] = {
      {"same bytes and mode", TArchivePassword(kSecret, 1), TArchivePassword(kSecret, 1), true},
      {"other bytes", TArchivePassword(kSecret, 1), TArchivePassword("geheim 124", 1), false},
      {"other key mode", TArchivePassword(kSecret, 1), TArchivePassword(kSecret, 3), false},
      {"both empty", TArchivePassword(), TArchivePassword(QByteArray()), true},
      {"empty and not", TArchivePassword(), TArchivePassword(kSecret), false},
      {"case matters", TArchivePassword("Pw"), TArchivePassword("pw"), false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.A == c.B, c.Equal);
    // Both orders are checked, so the comparison must be symmetric.
    EXPECT_EQ(c.B == c.A, c.Equal);
  }
}

TEST(ArchivePassword, OverwritesEveryBufferItReleases)
{
  struct TCase {
    const char *Name;
    void (*Run)();
    std::vector<qsizetype> Sizes;  // of the buffers released, in order
  };
  // Each case pushes a -1 marker after its operation. Sizes before the marker were released by the
  // operation itself; those after it were released by destructors at the end of the lambda.
  const TCase cases[] = {
      {"destructor", [] { TArchivePassword password(kSecret, 1); }, {kSecret.size()}},
      {"clear",
       [] {
         TArchivePassword password(kSecret, 1);
         password.Clear();
         TArchivePasswordWipeCheck::Wiped().push_back({-1, true});  // marks the end of Clear
       },
       {kSecret.size(), -1}},
      {"copy assignment over a password",
       [] {
         TArchivePassword password(QByteArray("old"), 1);
         const TArchivePassword other(kSecret, 2);
         password = other;
         TArchivePasswordWipeCheck::Wiped().push_back({-1, true});
       },
       {3, -1, kSecret.size(), kSecret.size()}},
      {"move assignment over a password",
       [] {
         TArchivePassword password(QByteArray("old"), 1);
         password = TArchivePassword(kSecret, 2);
         TArchivePasswordWipeCheck::Wiped().push_back({-1, true});
       },
       {3, -1, kSecret.size()}},
      {"set password over a password",
       [] {
         TArchivePassword password(QByteArray("old"), 1);
         password.SetPassword(kSecret);
         TArchivePasswordWipeCheck::Wiped().push_back({-1, true});
       },
       {3, -1, kSecret.size()}},
      {"from text, its intermediate bytes too",
       [] {
         const TArchivePassword password = TArchivePassword::FromText(QStringLiteral("typed"));
         TArchivePasswordWipeCheck::Wiped().push_back({-1, true});
       },
       {5, -1, 5}},
      {"empty value", [] { TArchivePassword password; }, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // Constructed inside the loop, so each case gets a fresh record and the hook is removed at the
    // end of that iteration.
    const TArchivePasswordWipeCheck check;
    c.Run();
    std::vector<qsizetype> sizes;
    for (const TArchivePasswordWipeCheck::TWiped &w : TArchivePasswordWipeCheck::Wiped()) {
      EXPECT_TRUE(w.AllZero);
      sizes.push_back(w.Size);
    }
    EXPECT_EQ(sizes, c.Sizes);
  }
}
