// Power and session actions (power off, restart, suspend, hibernate, log off, lock) and the
// shutdown-block reason, carried out by systemd-logind (org.freedesktop.login1) over D-Bus.
//
// Every action returns a Windows error code (0 = success). D-Bus errors are mapped as follows:
//   access denied, interactive authorisation required, polkit refusal   -> ERROR_ACCESS_DENIED (5)
//   not supported, no logind on the bus, unknown method, no bus at all  -> ERROR_NOT_SUPPORTED (50)
//   no session for us (no such session, no session for our process)    -> ERROR_NOT_SUPPORTED (50)
//   another shutdown or sleep operation already in progress             -> ERROR_BUSY (170)
//   no reply within the time-out                                        -> ERROR_TIMEOUT (1460)
//   invalid arguments                                                   -> ERROR_INVALID_PARAMETER (87)
//   out of memory / limits exceeded                  -> ERROR_NOT_ENOUGH_MEMORY (8) / ERROR_NO_SYSTEM_RESOURCES (1450)
//   a reply of an unexpected form                                       -> ERROR_INVALID_DATA (13)
//   anything else                                                       -> ERROR_GEN_FAILURE (31)
//
// "Force" on the Windows side (EWX_FORCE, EWX_FORCEIFHUNG, forcing applications closed, forced
// suspend) means "do it without asking anybody": it maps to logind's interactive flag false (and a
// message that does not allow interactive authorisation). Without force, interactive is true, so
// polkit may ask the user to authenticate before the action is allowed.
//
// The bus: the system bus, unless SetLogindBusAddress() or the environment variable
// QY_LOGIND_BUS_ADDRESS (read when the first call connects, and again after every change of the
// set address) names another bus; tests point it at a private bus with a mock logind.
//
// The session that is locked or logged off is our own: the one named by XDG_SESSION_ID, else the
// session of our process (GetSessionByPID), else the user's display session. A name that logind
// does not know passes on to the next way.
#pragma once

#include <QString>
#include <cstdint>

namespace platform {

// The bus that carries logind: an address such as "unix:path=/run/x/bus". Empty text goes back to
// QY_LOGIND_BUS_ADDRESS, or to the system bus when that is not set either.
void SetLogindBusAddress(const QString &address);

// --- logind actions ----------------------------------------------------------------------------

// PowerOff / Reboot / Suspend / Hibernate of the login manager with the given interactive flag.
uint32_t PowerOff(bool interactive);
uint32_t Reboot(bool interactive);
uint32_t Suspend(bool interactive);
uint32_t Hibernate(bool interactive);

// Ends our session (TerminateSession of the login manager): every process of the session ends.
// With interactive false no authentication prompt may be shown.
uint32_t Logoff(bool interactive);

// Locks our session (Lock of the session object): the screen locker of the desktop takes over.
uint32_t LockSession();

// What logind answers to CanPowerOff and its kin.
enum class PowerCapability {
  Yes,           // allowed without asking
  Challenge,     // allowed after the user authenticates
  No,            // not allowed for us
  NotAvailable,  // the system cannot do it (e.g. no swap for hibernation)
};

// The answer goes to `answer` only when the result is 0.
uint32_t CanPowerOff(PowerCapability &answer);
uint32_t CanReboot(PowerCapability &answer);
uint32_t CanSuspend(PowerCapability &answer);
uint32_t CanHibernate(PowerCapability &answer);

// --- the shutdown-block reason -----------------------------------------------------------------

// A logind inhibitor lock, held for as long as its file descriptor is open. Move-only; the
// descriptor is closed (and the lock released) by Release() or the destructor.
class InhibitorLock {
 public:
  InhibitorLock() = default;
  explicit InhibitorLock(int fd) : FFd(fd) {}
  ~InhibitorLock();
  InhibitorLock(InhibitorLock &&other) noexcept;
  InhibitorLock &operator=(InhibitorLock &&other) noexcept;
  InhibitorLock(const InhibitorLock &) = delete;
  InhibitorLock &operator=(const InhibitorLock &) = delete;

  bool IsHeld() const { return FFd >= 0; }
  int Descriptor() const { return FFd; }
  void Release();

 private:
  int FFd = -1;
};

// Sets a shutdown-block reason: a "delay" inhibitor lock on "shutdown" with the program's name
// (`who`) and the reason (`why`). A shutdown then waits until the lock is released (at most the
// system's InhibitDelayMaxSec). The lock replaces whatever `lock` held before; on failure `lock`
// is left empty. The descriptor is close-on-exec, so started programs do not keep the lock.
uint32_t CreateShutdownBlockReason(const QString &who, const QString &why, InhibitorLock &lock);

// Removes the reason: releases the lock.
void DestroyShutdownBlockReason(InhibitorLock &lock);

// --- the Windows calls the programs make, mapped onto the actions above ------------------------

enum : uint32_t {
  EWX_LOGOFF = 0x00000000,
  EWX_SHUTDOWN = 0x00000001,
  EWX_REBOOT = 0x00000002,
  EWX_FORCE = 0x00000004,
  EWX_POWEROFF = 0x00000008,
  EWX_FORCEIFHUNG = 0x00000010,
  EWX_HYBRID_SHUTDOWN = 0x00400000,
  SHTDN_REASON_FLAG_PLANNED = 0x80000000,
};

// ExitWindowsEx. The action: EWX_REBOOT -> Reboot; else EWX_SHUTDOWN or EWX_POWEROFF -> PowerOff
// (Linux does not halt without powering off; EWX_HYBRID_SHUTDOWN has no counterpart and shuts
// down plainly); none of them -> Logoff. EWX_FORCE or EWX_FORCEIFHUNG -> interactive false.
// The reason code has no counterpart in logind and is not passed on.
uint32_t ExitWindows(uint32_t flags, uint32_t reason);

// InitiateSystemShutdownEx for the local computer without message and time-out:
// restart -> Reboot, else PowerOff; forceAppsClosed -> interactive false. The reason is not
// passed on (see ExitWindows).
uint32_t InitiateSystemShutdown(bool forceAppsClosed, bool restart, uint32_t reason);

// SetSuspendState: hibernate -> Hibernate, else Suspend; force -> interactive false. Whether wake
// events stay enabled is the system's setting; the flag is not passed on.
uint32_t SetSuspendState(bool hibernate, bool force, bool disableWakeEvents);

// LockWorkStation: LockSession().
uint32_t LockWorkStation();

}  // namespace platform
