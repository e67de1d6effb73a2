// The process guard on Windows. The process's own access list is narrowed to what a parent
// needs of it (to wait for it, read its exit code and end it): no other program of the same
// user can read or write its memory, start a thread in it or attach a debugger, and the
// system's fault reporting keeps no dump of it. An administrator holding the debug privilege
// still can, as root can on POSIX.
#include <windows.h>

#include <aclapi.h>

#include "driver/startup.h"

namespace twin {

void GuardProcess() {
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  HANDLE token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  const bool known = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  ::CloseHandle(token);
  if (!known) return;
  PSID sid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  alignas(8) unsigned char list[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
  auto* acl = reinterpret_cast<ACL*>(list);
  if (!::InitializeAcl(acl, sizeof list, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION,
                             SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, sid))
    return;
  // Best effort, as the debugger guard is everywhere: the run goes on should the system refuse.
  ::SetSecurityInfo(::GetCurrentProcess(), SE_KERNEL_OBJECT,
                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                    nullptr, acl, nullptr);
}

}  // namespace twin
