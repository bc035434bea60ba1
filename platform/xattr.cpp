/*
 * Lists extended attributes and copies their values, for a file named by a path or an open
 * descriptor. The exported functions wrap their argument in a TFileRef, and List, Get and Set pick
 * the path call (links followed) or the descriptor call from it, so ListNames and CopyOne serve
 * both kinds. Each reading routine first asks for the size, then reads into a buffer of that size,
 * and asks again when the data grew in between.
 */
#include "platform/xattr.h"

#include <cerrno>
#include <cstring>
#include <sys/types.h>
#include <sys/xattr.h>
#include <vector>

namespace platform {

namespace {

// A file named by a path (links followed) or by an open descriptor (Path null).
struct TFileRef {
  const char *Path = nullptr;
  int Fd = -1;
};

ssize_t List(const TFileRef &File, char *Buffer, size_t Size)
{
  return File.Path ? ::listxattr(File.Path, Buffer, Size) : ::flistxattr(File.Fd, Buffer, Size);
}

ssize_t Get(const TFileRef &File, const char *Name, void *Value, size_t Size)
{
  return File.Path ? ::getxattr(File.Path, Name, Value, Size) : ::fgetxattr(File.Fd, Name, Value, Size);
}

int Set(const TFileRef &File, const char *Name, const void *Value, size_t Size)
{
  return File.Path ? ::setxattr(File.Path, Name, Value, Size, 0) : ::fsetxattr(File.Fd, Name, Value, Size, 0);
}

int ListNames(const TFileRef &File, QList<QByteArray> &Names)
{
  std::vector<char> buffer;
  for (;;) {
    // The size query; ENOTSUP or ENODATA mean there are no attributes here, which is not a
    // failure.
    const ssize_t size = List(File, nullptr, 0);
    if (size < 0)
      return errno == ENOTSUP || errno == ENODATA ? 0 : -1;
    // One byte more, so the read that follows is never a size query (size 0), even for an empty
    // list.
    buffer.resize(size_t(size) + 1);
    const ssize_t got = List(File, buffer.data(), buffer.size());
    if (got < 0 && errno == ERANGE)
      continue;  // the list grew meanwhile
    if (got < 0)
      return -1;
    // The list is a run of names, each ended by a NUL byte; strnlen stops at the end of what was
    // read, and empty names are skipped. For example, "user.a\0user.b\0" gives two names.
    for (ssize_t i = 0; i < got;) {
      const char *name = buffer.data() + i;
      const size_t length = strnlen(name, size_t(got - i));
      if (length > 0)
        Names.append(QByteArray(name, qsizetype(length)));
      i += ssize_t(length) + 1;
    }
    return 0;
  }
}

int CopyOne(const TFileRef &Source, const TFileRef &Dest, const char *Name)
{
  std::vector<char> value;
  ssize_t size;
  for (;;) {
    size = Get(Source, Name, nullptr, 0);
    // ENODATA means Source has lost the attribute, so there is nothing to copy.
    if (size < 0)
      return errno == ENODATA ? 0 : -1;
    value.resize(size_t(size) + 1);
    size = Get(Source, Name, value.data(), value.size());
    if (size >= 0)
      break;
    if (errno == ENODATA)
      return 0;
    if (errno != ERANGE)  // ERANGE: the value grew meanwhile
      return -1;
  }
  // Flags 0: the attribute is made on Dest, or its value there is replaced.
  return Set(Dest, Name, value.data(), size_t(size));
}

}  // namespace

int ListAttributes(const QByteArray &Path, QList<QByteArray> &Names)
{
  return ListNames(TFileRef{Path.constData()}, Names);
}

int ListAttributes(int Fd, QList<QByteArray> &Names)
{
  return ListNames(TFileRef{nullptr, Fd}, Names);
}

int64_t AttributeSize(const QByteArray &Path, const QByteArray &Name)
{
  return ::getxattr(Path.constData(), Name.constData(), nullptr, 0);
}

int CopyAttribute(const QByteArray &Source, const QByteArray &Dest, const QByteArray &Name)
{
  return CopyOne(TFileRef{Source.constData()}, TFileRef{Dest.constData()}, Name.constData());
}

int CopyAttributeToFile(const QByteArray &Source, int DestFd, const QByteArray &Name)
{
  return CopyOne(TFileRef{Source.constData()}, TFileRef{nullptr, DestFd}, Name.constData());
}

void CopyUserAttributes(int From, int To)
{
  QList<QByteArray> names;
  if (ListNames(TFileRef{nullptr, From}, names) != 0)
    return;
  // A failure of a single copy is not reported.
  for (const QByteArray &name : names)
    if (name.startsWith("user."))
      CopyOne(TFileRef{nullptr, From}, TFileRef{nullptr, To}, name.constData());
}

}  // namespace platform
