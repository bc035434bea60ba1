/*
 * Copies POSIX ACLs with libacl. CopyAcl and CopyAclToFile stat both sides and hand them to
 * CopyAccessAcl, and CopyAcl adds the default ACL when both are folders. Each step falls back when
 * a file system answers ENOTSUP or ENOSYS: a source without ACLs yields one built from its mode
 * bits, and a destination without them gets the equivalent mode bits instead. TAcl frees every ACL
 * it holds through acl_free when it leaves scope.
 */
#include "platform/acl.h"

#include <acl/libacl.h>
#include <sys/acl.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <type_traits>

namespace platform {

namespace {

bool IsUnsupported(int Err)
{
  return Err == ENOTSUP || Err == ENOSYS;
}

struct TAclDeleter {
  void operator()(void *Acl) const { ::acl_free(Acl); }
};
using TAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, TAclDeleter>;

// The access ACL of Source to Dest, or to the open file DestFd when it is not -1.
int CopyAccessAcl(const QByteArray &Source, const QByteArray &Dest, int DestFd,
                  const struct stat &SourceStat, const struct stat &DestStat)
{
  TAcl acl(::acl_get_file(Source.constData(), ACL_TYPE_ACCESS));
  if (!acl) {
    if (!IsUnsupported(errno))
      return -1;
    // An unsupported source is not an error: its mode becomes a minimal ACL, so the rest of the
    // copy takes one path.
    acl.reset(::acl_from_mode(SourceStat.st_mode));
    if (!acl)
      return -1;
  }
  if ((DestFd >= 0 ? ::acl_set_fd(DestFd, acl.get())
                    : ::acl_set_file(Dest.constData(), ACL_TYPE_ACCESS, acl.get())) == 0)
    return 0;
  if (!IsUnsupported(errno))
    return -1;
  // No ACLs on Dest's file system: the permission bits carry an ACL without further entries.
  mode_t mode;
  // Fails when the ACL holds named or mask entries that mode bits cannot express. errno is set to
  // ENOTSUP so callers see a single reason for it.
  if (::acl_equiv_mode(acl.get(), &mode) != 0) {
    errno = ENOTSUP;
    return -1;
  }
  // Example: a Dest mode of 04755 and an ACL equivalent to 0640 give 04640, so Dest keeps its own
  // set-id and sticky bits.
  const mode_t bits = (DestStat.st_mode & 07000) | (mode & 0777);
  return DestFd >= 0 ? ::fchmod(DestFd, bits) : ::chmod(Dest.constData(), bits);
}

int CopyDefaultAcl(const QByteArray &Source, const QByteArray &Dest)
{
  TAcl acl(::acl_get_file(Source.constData(), ACL_TYPE_DEFAULT));
  if (!acl && !IsUnsupported(errno))
    return -1;
  // An empty default ACL counts as none. Dest's is then deleted so that it does not keep one that
  // Source lacks.
  if (acl && ::acl_entries(acl.get()) > 0)
    return ::acl_set_file(Dest.constData(), ACL_TYPE_DEFAULT, acl.get());
  // Source has none: Dest keeps none either.
  if (::acl_delete_def_file(Dest.constData()) != 0 && !IsUnsupported(errno))
    return -1;
  return 0;
}

}  // namespace

int CopyAcl(const QByteArray &Source, const QByteArray &Dest)
{
  struct stat sourceStat, destStat;
  if (::stat(Source.constData(), &sourceStat) != 0 || ::stat(Dest.constData(), &destStat) != 0)
    return -1;
  if (CopyAccessAcl(Source, Dest, -1, sourceStat, destStat) != 0)
    return -1;
  // Default ACLs exist only on folders, so both sides must be folders.
  if (S_ISDIR(sourceStat.st_mode) && S_ISDIR(destStat.st_mode))
    return CopyDefaultAcl(Source, Dest);
  return 0;
}

int CopyAclToFile(const QByteArray &Source, int DestFd)
{
  struct stat sourceStat, destStat;
  if (::stat(Source.constData(), &sourceStat) != 0 || ::fstat(DestFd, &destStat) != 0)
    return -1;
  return CopyAccessAcl(Source, QByteArray(), DestFd, sourceStat, destStat);
}

}  // namespace platform
