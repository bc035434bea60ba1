#include "devicebackup/storedname.h"

#include "core/fileutils.h"
#include "core/safename.h"
#include "platform/diskfiles.h"
#include "platform/mounts.h"
#include "platform/targetfs.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// The file systems that refuse the characters Windows refuses (a memory card, a Windows
// partition, a Windows share; "fuseblk" is how NTFS and exFAT mounted through FUSE appear).
bool IsRestrictedFsType(const QString &Type)
{
  static const QSet<QString> Types{
      QStringLiteral("vfat"),       QStringLiteral("msdos"),       QStringLiteral("exfat"),
      QStringLiteral("ntfs"),       QStringLiteral("ntfs3"),       QStringLiteral("fuseblk"),
      QStringLiteral("cifs"),       QStringLiteral("smb3"),        QStringLiteral("smbfs"),
      QStringLiteral("fuse.exfat"), QStringLiteral("fuse.ntfs-3g")};
  return Types.contains(Type.toLower());
}

// The types whose rules the kernel's driver fixes: the type says for sure how names are taken.
// FUSE drivers (fuseblk names any of them) and types not named here may take names in their
// own ways.
bool IsKnownFsType(const QString &Type)
{
  static const QSet<QString> Types{
      QStringLiteral("ext2"),    QStringLiteral("ext3"),  QStringLiteral("ext4"),
      QStringLiteral("btrfs"),   QStringLiteral("xfs"),   QStringLiteral("tmpfs"),
      QStringLiteral("f2fs"),    QStringLiteral("jfs"),   QStringLiteral("reiserfs"),
      QStringLiteral("nilfs2"),  QStringLiteral("zfs"),   QStringLiteral("bcachefs"),
      QStringLiteral("overlay"), QStringLiteral("nfs"),   QStringLiteral("nfs4"),
      QStringLiteral("vfat"),    QStringLiteral("msdos"), QStringLiteral("exfat"),
      QStringLiteral("ntfs"),    QStringLiteral("ntfs3"), QStringLiteral("cifs"),
      QStringLiteral("smb3"),    QStringLiteral("smbfs")};
  return Types.contains(Type.toLower());
}

// A name that reads like a marked one: "~" and eight hexadecimal digits before a dot or the end.
bool LooksMarked(const QString &Name)
{
  static const QRegularExpression Mark(QStringLiteral("~[0-9A-Fa-f]{8}(?=\\.|$)"));
  return Mark.match(Name).hasMatch();
}

// The mark of the given name: "~" and the first eight hexadecimal digits of its SHA-256.
QString MarkOf(const QString &Given) { return u'~' + NameDigest(Given, 8); }

qsizetype NativeSize(const QString &Name) { return NativeFileName(Name).size(); }

// The longest start of Name (whole characters) that takes at most Bytes bytes.
QString CutToBytes(const QString &Name, qsizetype Bytes)
{
  qsizetype used = 0;
  qsizetype end = 0;
  while (end < Name.size()) {
    const qsizetype width =
        end + 1 < Name.size() && Name[end].isHighSurrogate() && Name[end + 1].isLowSurrogate() ? 2
                                                                                               : 1;
    const qsizetype bytes = NativeSize(Name.mid(end, width));
    if (used + bytes > Bytes)
      break;
    used += bytes;
    end += width;
  }
  return Name.left(end);
}

// Given with every character the destination refuses replaced by "_".
QString AcceptedName(const QString &Given, const TStoredNameRules &Rules)
{
  static const QString Windows = QStringLiteral("<>:\"|?*");
  QString name = Given;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    bool refused = c == u'/' || c == u'\\' || c == 0 || Rules.Refused.contains(QChar(c)) ||
                   (Rules.RefusesBytes && platform::EscapedByteAt(name, i) >= 0);
    if (Rules.Restricted)
      refused = refused || c < 0x20 || c == 0x7F || Windows.contains(QChar(c)) ||
                platform::EscapedByteAt(name, i) >= 0;
    if (refused)
      name[i] = u'_';
  }
  if (Rules.Restricted || Rules.RefusesTrailing) {
    // A trailing dot or blank would be dropped: two names would become one.
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i)
      name[i] = u'_';
  }
  bool onlyDots = true;
  for (const QChar c : std::as_const(name))
    onlyDots = onlyDots && c == u'.';
  if (onlyDots)
    name.fill(u'_', std::max<qsizetype>(name.size(), 1));
  // A name that reads as a drive or a volume path ("c:", ":x:") where it begins a path.
  if (!IsSafeRelativeName(name))
    name.replace(u':', u'_');
  return name;
}

}  // namespace

TStoredNameRules DestinationNameRules(const QString &Folder, const QString &Compressed,
                                      const std::function<void(const QString &)> &Probed)
{
  TStoredNameRules rules;
  rules.Compressed = Compressed;
  const QList<platform::MountEntry> mounts = platform::ReadMountTable();
  const QString lookup = platform::MountLookupPath(Folder);
  const int index = lookup.isEmpty() ? -1 : platform::FindMountIndex(mounts, lookup);
  const QString type = index >= 0 ? mounts[index].FsType.toLower() : QString();
  rules.Restricted = IsRestrictedFsType(type);
  static const QSet<QString> CaseBlindTypes{QStringLiteral("vfat"), QStringLiteral("msdos"),
                                            QStringLiteral("exfat"), QStringLiteral("fuse.exfat")};
  rules.CaseBlind = CaseBlindTypes.contains(type);
  if (!IsKnownFsType(type)) {
    // The type is a guess: the destination shows what it takes, or the nearest folder above it
    // that is there (the run takes no relative destination).
    platform::FolderNameRules shown;
    const auto made = [&Probed](const QByteArray &Path) {
      if (Probed)
        Probed(platform::NameFromNative(Path));
    };
    if (platform::ProbeFolderNameRules(NativeFileName(GetExistingPath(Folder, QStringLiteral("/"))),
                                       shown, made) == 0) {
      rules.Restricted = false;
      rules.CaseBlind = shown.CaseBlind;
      for (const char c : std::as_const(shown.RefusedBytes))
        rules.Refused += QChar(char16_t(uchar(c)));
      rules.RefusesTrailing = shown.RefusesTrailingDot || shown.RefusesTrailingBlank;
      rules.RefusesBytes = shown.RefusesNonUtf8;
    }
  }
  const bool windowsLike = rules.Restricted || rules.CaseBlind || !rules.Refused.isEmpty() ||
                           rules.RefusesTrailing || rules.RefusesBytes;
  rules.TimeStep = windowsLike ? 2 : 0;
  return rules;
}

TStoredName StoredNameOf(const QString &Given, bool IsFolder, const QString &Suffix,
                         const TStoredNameRules &Rules, bool CaseTwin)
{
  TStoredName result;
  const QString accepted = AcceptedName(Given, Rules);
  const bool lookAlike = !Rules.Compressed.isEmpty() && Suffix.isEmpty() &&
                         Given.endsWith(Rules.Compressed, Qt::CaseInsensitive);
  const bool mark = accepted != Given || lookAlike || LooksMarked(Given) || CaseTwin;
  if (!mark && NativeSize(accepted + Suffix) <= Rules.NameMax) {
    result.Name = accepted;
    result.Target = accepted + Suffix;
    return result;
  }
  // The mark goes before a file's extension (a short one: a long one is cut as the stem is).
  QString stem = accepted;
  QString ext;
  const qsizetype dot = accepted.lastIndexOf(u'.');
  if (!IsFolder && dot > 0 && NativeSize(accepted.mid(dot)) <= Rules.NameMax / 8) {
    stem = accepted.left(dot);
    ext = accepted.mid(dot);
  }
  const QString markText = MarkOf(Given);
  const qsizetype budget =
      Rules.NameMax - NativeSize(markText) - NativeSize(ext) - NativeSize(Suffix);
  if (NativeSize(stem) > budget) {
    stem = CutToBytes(stem, std::max<qsizetype>(budget, 1));
    result.Shortened = true;
  }
  result.Name = stem + markText + ext;
  result.Target = result.Name + Suffix;
  result.Changed = true;
  return result;
}

QString OlderStoredName(const QString &Given, int N)
{
  const QString name = SafeFileName(Given);
  if (N <= 1)
    return name;
  const qsizetype dot = name.lastIndexOf(u'.');
  const qsizetype cut = dot > 0 ? dot : name.size();
  return name.left(cut) + QStringLiteral(" (%1)").arg(N) + name.mid(cut);
}
