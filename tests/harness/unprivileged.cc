/*
 * Finds an account and a folder for a test that must not run as root, and switches a process to
 * another user. AsUnprivilegedUser joins the two lookups and keeps the defaults when the caller is
 * not root.
 */
#include "harness/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace twin::testing {
namespace {

bool SearchableByAll(const std::string& dir) {
  char* resolved = ::realpath(dir.c_str(), nullptr);
  if (resolved == nullptr) return false;
  std::filesystem::path path = resolved;
  std::free(resolved);
  // The path is free of symbolic links, so its parents are the real folders: /tmp/a, /tmp, then /.
  // The root is its own parent, so the loop has to end there.
  for (;; path = path.parent_path()) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        (status.st_mode & S_IXOTH) == 0)
      return false;
    if (path == path.root_path()) return true;
  }
}

}  // namespace

Unprivileged AsUnprivilegedUser() {
  Unprivileged user;
  if (::geteuid() != 0) return user;
  user.uid = UnprivilegedUid();
  if (user.uid < 0) {
    user.skip = "running as root and no unprivileged user exists";
    return user;
  }
  user.tempBase = SharedTempBase();
  if (user.tempBase.empty()) user.skip = "no temporary folder that every user can reach";
  return user;
}

bool BecomeUser(int uid) {
  if (uid < 0) return true;
  const passwd* pw = ::getpwuid(static_cast<uid_t>(uid));
  // The groups go first, while the process is still root: after setuid it may no longer change
  // them.
  return pw != nullptr && ::setgroups(0, nullptr) == 0 && ::setgid(pw->pw_gid) == 0 &&
         ::setuid(pw->pw_uid) == 0;
}

bool BecomeUser(int uid, int gid, const std::vector<unsigned>& groups) {
  std::vector<gid_t> ids(groups.begin(), groups.end());
  return ::setgroups(ids.size(), ids.data()) == 0 && ::setgid(static_cast<gid_t>(gid)) == 0 &&
         ::setuid(static_cast<uid_t>(uid)) == 0;
}

int UnprivilegedUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? static_cast<int>(pw->pw_uid) : -1;
}

std::string SharedTempBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An unset TMPDIR becomes "", which the loop skips.
  for (std::string base : {std::string(tmpdir ? tmpdir : ""), std::string("/tmp")})
    if (!base.empty() && SearchableByAll(base)) return base;
  return "";
}

}  // namespace twin::testing
