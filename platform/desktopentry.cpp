/*
 * Converts between the DesktopEntry fields and the text of a [Desktop Entry] group. On the write
 * side, FormatDesktopEntry escapes each value, building Exec with DesktopExecFromArgv first, which
 * quotes arguments and doubles "%". WriteDesktopEntry validates the entry and saves the text
 * through SaveFileAtomically with mode 0755. On the read side, ReadDesktopEntry reads at most 1
 * MiB of a regular file and ParseDesktopEntry picks keys from the group, unescapes them and hands
 * Exec to DesktopArgvFromExec, which splits quotes and then expands field codes. String escaping
 * wraps the Exec quoting, so unescaping must come before splitting.
 */
#include "platform/desktopentry.h"

#include "platform/filenames.h"
#include "platform/savefile.h"
#include "platform/winerror.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Compared with the text between the brackets of a trimmed header line, case-sensitively.
const QLatin1String kGroup("Desktop Entry");

// Desktop entries are a few hundred bytes; a larger file is not read whole.
constexpr qsizetype kMaxDesktopEntrySize = 1 << 20;

// Only C0 controls and DEL count; characters 0x80 to 0x9F do not.
bool IsControl(QChar c)
{
  return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// One such character anywhere in an argument makes QuoteExecArg quote the whole argument.
bool IsReserved(QChar c)
{
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  return IsControl(c) || reserved.contains(c);
}

// True for the characters that get a backslash inside a double-quoted argument.
bool IsQuotedEscape(QChar c)
{
  return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
         c == QLatin1Char('\\');
}

// The quoting decision is made over the whole argument before any output: "a b%" becomes "a b%%"
// inside double quotes, and "a$b" becomes "a\$b" inside double quotes. An unquoted "x%y" becomes
// x%%y, because "%" is doubled either way.
QString QuoteExecArg(const QString &arg)
{
  bool quote = arg.isEmpty();
  for (QChar c : arg)
    quote = quote || IsReserved(c);
  QString out;
  if (quote)
    out += QLatin1Char('"');
  for (QChar c : arg) {
    if (c == QLatin1Char('%'))
      out += QLatin1String("%%");
    else if (quote && IsQuotedEscape(c))
      out += QLatin1Char('\\') + QString(c);
    else
      out += c;
  }
  if (quote)
    out += QLatin1Char('"');
  return out;
}

// Field codes expand to nothing, "%%" to "%". Sets dropped when the argument held field codes
// and nothing else.
QString ExpandFieldCodes(const QString &arg, bool &dropped)
{
  // A "%" followed by any other character, or at the very end, is kept as it stands: "%x" stays
  // "%x".
  static const QString codes = QStringLiteral("fFuUickdDnNvm");
  QString out;
  bool hadCode = false;
  for (int i = 0; i < arg.size(); ++i) {
    QChar c = arg.at(i);
    if (c == QLatin1Char('%') && i + 1 < arg.size()) {
      QChar next = arg.at(i + 1);
      if (next == QLatin1Char('%')) {
        out += QLatin1Char('%');
        ++i;
        continue;
      }
      if (codes.contains(next)) {
        hadCode = true;
        ++i;
        continue;
      }
    }
    out += c;
  }
  // "%f" is dropped, "--file=%f" gives "--file=" and "%%" gives "%". An empty argument (from "")
  // held no code, so it is kept.
  dropped = hadCode && out.isEmpty();
  return out;
}

bool IsValidKey(const QString &key)
{
  // Letters, digits and "-", with an optional locale suffix that holds no "[", "]" or "=":
  // "Name[de]" passes, "X_Y" and "Name[]" fail.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9-]+(\\[[^\\]\\[=]+\\])?$"));
  return pattern.match(key).hasMatch();
}

bool HasControl(const QString &text)
{
  for (QChar c : text)
    if (IsControl(c))
      return true;
  return false;
}

// The key is written raw; the caller escapes the value.
void AddLine(QByteArray &out, const char *key, const QString &value)
{
  out += key;
  out += '=';
  out += value.toUtf8();
  out += '\n';
}

}  // namespace

QString DesktopExecFromArgv(const QStringList &argv)
{
  QStringList parts;
  for (const QString &arg : argv)
    parts << QuoteExecArg(arg);
  return parts.join(QLatin1Char(' '));
}

// Blanks, tabs and newlines separate arguments only outside quotes. Quoted and unquoted pieces
// next to each other join into one argument, so a"b c"d gives "ab cd". inArg is set before a quote
// is opened, so "" yields an empty argument.
bool DesktopArgvFromExec(const QString &exec, QStringList &argv)
{
  argv.clear();
  QStringList raw;
  QString current;
  bool inArg = false;
  const qsizetype n = exec.size();
  qsizetype i = 0;
  while (i < n) {
    QChar c = exec.at(i);
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArg) {
        raw << current;
        current.clear();
        inArg = false;
      }
      ++i;
      continue;
    }
    inArg = true;
    if (c == QLatin1Char('"')) {
      ++i;
      for (;;) {
        if (i >= n)
          return false;
        QChar d = exec.at(i);
        if (d == QLatin1Char('"')) {
          ++i;
          break;
        }
        // Inside double quotes a backslash escapes only " ` $ and \; before any other character it
        // stays literal.
        if (d == QLatin1Char('\\') && i + 1 < n && IsQuotedEscape(exec.at(i + 1))) {
          current += exec.at(i + 1);
          i += 2;
          continue;
        }
        current += d;
        ++i;
      }
    } else if (c == QLatin1Char('\'')) {
      // Single quotes allow no escapes: everything up to the next single quote is taken as it
      // stands.
      qsizetype end = exec.indexOf(QLatin1Char('\''), i + 1);
      if (end < 0)
        return false;
      current += exec.mid(i + 1, end - i - 1);
      i = end + 1;
    } else if (c == QLatin1Char('\\') && i + 1 < n) {
      current += exec.at(i + 1);
      i += 2;
    } else {
      current += c;
      ++i;
    }
  }
  if (inArg)
    raw << current;
  // Field codes are expanded after splitting, so quoting does not protect a "%" code.
  for (const QString &arg : raw) {
    bool dropped = false;
    QString expanded = ExpandFieldCodes(arg, dropped);
    if (!dropped)
      argv << expanded;
  }
  return true;
}

QString EscapeDesktopString(const QString &value)
{
  // Only spaces count as leading or trailing blanks. "  a b " becomes "\s\sa b\s", and in a value
  // made only of spaces every space is escaped, because trail stops at lead.
  qsizetype lead = 0;
  while (lead < value.size() && value.at(lead) == QLatin1Char(' '))
    ++lead;
  qsizetype trail = value.size();
  while (trail > lead && value.at(trail - 1) == QLatin1Char(' '))
    --trail;
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    QChar c = value.at(i);
    if (c == QLatin1Char(' ') && (i < lead || i >= trail))
      out += QLatin1String("\\s");
    else if (c == QLatin1Char('\\'))
      out += QLatin1String("\\\\");
    else if (c == QLatin1Char('\n'))
      out += QLatin1String("\\n");
    else if (c == QLatin1Char('\t'))
      out += QLatin1String("\\t");
    else if (c == QLatin1Char('\r'))
      out += QLatin1String("\\r");
    else
      out += c;
  }
  return out;
}

QString UnescapeDesktopString(const QString &value)
{
  QString out;
  for (qsizetype i = 0; i < value.size(); ++i) {
    QChar c = value.at(i);
    // A lone backslash at the end is copied unchanged.
    if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
      out += c;
      continue;
    }
    QChar next = value.at(++i);
    switch (next.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default:  // not an escape of the string kinds: kept for the next reader (Exec quoting)
        out += QLatin1Char('\\');
        out += next;
    }
  }
  return out;
}

QByteArray FormatDesktopEntry(const DesktopEntry &entry)
{
  // Version is always 1.0. The Extra keys follow the fixed keys, so on reading, where the first
  // occurrence of a key wins, an Extra key that repeats a fixed key is ignored.
  QByteArray out = "[Desktop Entry]\n";
  AddLine(out, "Version", QStringLiteral("1.0"));
  AddLine(out, "Type", EscapeDesktopString(entry.Type));
  AddLine(out, "Name", EscapeDesktopString(entry.Name));
  if (!entry.Comment.isEmpty())
    AddLine(out, "Comment", EscapeDesktopString(entry.Comment));
  if (!entry.Icon.isEmpty())
    AddLine(out, "Icon", EscapeDesktopString(entry.Icon));
  // A Link gets URL and no Exec, Path or Terminal; any other Type gets Exec, even one that is not
  // "Application".
  if (entry.Type == QLatin1String("Link")) {
    AddLine(out, "URL", EscapeDesktopString(entry.Url));
  } else {
    AddLine(out, "Exec", EscapeDesktopString(DesktopExecFromArgv(entry.Exec)));
    if (!entry.Path.isEmpty())
      AddLine(out, "Path", EscapeDesktopString(entry.Path));
    AddLine(out, "Terminal", entry.Terminal ? QStringLiteral("true") : QStringLiteral("false"));
  }
  for (const auto &[key, value] : entry.Extra)
    AddLine(out, key.toUtf8().constData(), EscapeDesktopString(value));
  return out;
}

uint32_t WriteDesktopEntry(const QString &fileName, const DesktopEntry &entry)
{
  if (entry.Name.isEmpty())
    return ERROR_INVALID_PARAMETER;
  // An Application whose program, the first argument, is empty is rejected just like one with no
  // arguments.
  if (entry.Type == QLatin1String("Link") ? entry.Url.isEmpty()
                                           : entry.Exec.isEmpty() || entry.Exec.first().isEmpty())
    return ERROR_INVALID_PARAMETER;
  for (const auto &[key, value] : entry.Extra) {
    (void)value;
    if (!IsValidKey(key))
      return ERROR_INVALID_PARAMETER;
  }
  QByteArray text = FormatDesktopEntry(entry);
  // The escapes cover newline, tab and carriage return; any other control character has no
  // representation in a desktop entry.
  if (HasControl(QString::fromUtf8(text).remove(QLatin1Char('\n'))))
    return ERROR_INVALID_PARAMETER;
  SaveFileOptions options;
  options.NewMode = 0755;
  options.ForceMode = true;
  return SaveFileAtomically(fileName, text, options) == 0 ? ERROR_SUCCESS : LastWinError();
}

uint32_t ParseDesktopEntry(const QByteArray &text, DesktopEntry &entry)
{
  // Type is cleared after the reset, so a file without Type= reads back with an empty type rather
  // than "Application".
  entry = DesktopEntry();
  entry.Type.clear();
  const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
  bool inGroup = false;
  bool seenGroup = false;
  QStringList seenKeys;
  QString exec;
  bool haveExec = false;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
      continue;
    // Any other group switches inGroup off, so keys of later groups are skipped until a group
    // named kGroup opens again.
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
      QString group = trimmed.mid(1, trimmed.size() - 2);
      if (seenGroup && group == kGroup)  // the group may appear once; a repeat is ignored
        inGroup = false;
      else {
        inGroup = group == kGroup;
        seenGroup = seenGroup || inGroup;
      }
      continue;
    }
    if (!inGroup)
      continue;
    // The split is made at the first "="; a line with no "=" or starting with one is skipped.
    qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
      continue;
    QString key = line.left(eq).trimmed();
    QString rawValue = line.mid(eq + 1);
    // Only leading blanks are stripped from the value; trailing ones are kept, as the \s escape
    // expects.
    while (rawValue.startsWith(QLatin1Char(' ')) || rawValue.startsWith(QLatin1Char('\t')))
      rawValue.remove(0, 1);
    // The check applies to every key, known or not, so the first occurrence wins.
    if (seenKeys.contains(key))
      continue;
    seenKeys << key;
    QString value = UnescapeDesktopString(rawValue);
    if (key == QLatin1String("Type"))
      entry.Type = value;
    else if (key == QLatin1String("Name"))
      entry.Name = value;
    else if (key == QLatin1String("Comment"))
      entry.Comment = value;
    else if (key == QLatin1String("Icon"))
      entry.Icon = value;
    else if (key == QLatin1String("Path"))
      entry.Path = value;
    else if (key == QLatin1String("URL"))
      entry.Url = value;
    else if (key == QLatin1String("Terminal"))
      entry.Terminal = value.trimmed() == QLatin1String("true");
    else if (key == QLatin1String("Exec")) {
      // Exec is split only after the loop, so an unclosed quote fails the call while the other
      // fields remain filled.
      exec = value;
      haveExec = true;
    } else if (key != QLatin1String("Version"))
      entry.Extra.append({key, value});
  }
  if (!seenGroup)
    return ERROR_INVALID_DATA;
  if (haveExec && !DesktopArgvFromExec(exec, entry.Exec))
    return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

uint32_t ReadDesktopEntry(const QString &fileName, DesktopEntry &entry)
{
  // The entry is reset before the open, so every early return leaves it at its defaults.
  entry = DesktopEntry();
  // Non-blocking, so that a named pipe in place of the file cannot stop the caller at open().
  const int fd =
      ::open(platform::NativeFileName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The stat call only picks the error code: a missing file gives LastWinError, and a directory
  // that could not be opened gives ERROR_ACCESS_DENIED.
  if (fd < 0) {
    if (::stat(platform::NativeFileName(fileName).constData(), &st) != 0)
      return LastWinError();
    return S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED;
  }
  uint32_t result = ERROR_SUCCESS;
  // fstat checks the object that was actually opened, which matters because a directory opens fine
  // read-only.
  if (::fstat(fd, &st) != 0)
    result = LastWinError();
  else if (S_ISDIR(st.st_mode))
    result = ERROR_ACCESS_DENIED;
  else if (!S_ISREG(st.st_mode))
    result = ERROR_OPEN_FAILED;
  else if (st.st_size > kMaxDesktopEntrySize)
    result = ERROR_INVALID_DATA;
  QByteArray text;
  if (result == ERROR_SUCCESS) {
    // A QFile opened on a descriptor leaves it open by default, hence the close below.
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly))
      result = ERROR_OPEN_FAILED;
    else {
      // The file may grow after the size check: read no more than the limit allows.
      text = file.read(kMaxDesktopEntrySize + 1);
      if (file.error() != QFileDevice::NoError)
        result = ERROR_READ_FAULT;
      else if (text.size() > kMaxDesktopEntrySize)
        result = ERROR_INVALID_DATA;
    }
  }
  ::close(fd);
  // Parsing runs only after a complete, bounded read.
  return result == ERROR_SUCCESS ? ParseDesktopEntry(text, entry) : result;
}

}  // namespace platform
