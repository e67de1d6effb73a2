#pragma once
// Running as a user whom file permissions bind. Root may read and write any file, so a test of
// a refusal that root runs becomes an unprivileged user for it, or is skipped with the reason.

#include <string>
#include <vector>

namespace twin::testing {

/// Who meets file permissions for real: the caller when it is not root, else an unprivileged
/// user of this machine, whose files then go under a folder that every user can reach.
struct Unprivileged {
  int uid = -1;          ///< the user to become (RunOptions::runAsUid, BecomeUser); -1: the caller
  std::string tempBase;  ///< the base for the test's TempDir; "" for the default
  std::string skip;      ///< why no such user can be had here; "" when one can
};

/// The test's unprivileged user. A test skips with `skip` when it is not empty:
///   const Unprivileged user = AsUnprivilegedUser();
///   if (!user.skip.empty()) GTEST_SKIP() << user.skip;
Unprivileged AsUnprivilegedUser();

/// In a forked child: becomes user `uid`, with that user's group and no supplementary groups.
/// Nothing to do for -1. False when it cannot.
bool BecomeUser(int uid);

/// In a forked child: becomes user `uid` (which needs no account on this machine) with primary
/// group `gid` and the supplementary `groups`. False when it cannot.
bool BecomeUser(int uid, int gid, const std::vector<unsigned>& groups);

/// A uid of an unprivileged user that exists on this machine ("nobody"), or -1.
int UnprivilegedUid();

/// A folder that every user can reach, for the files of a run as another user: $TMPDIR, else
/// /tmp, the first whose every folder from the root down is searchable by all; "" when neither.
std::string SharedTempBase();

}  // namespace twin::testing
