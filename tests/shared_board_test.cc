// The board folder as sysops share it: a service account owns it (mode 2775, its own group) and
// links user.bbs and the log into its data folder; the sysops are members of that group, and
// root runs it too. The service account's links are followed for all of them; a link that
// another member of the group planted is refused for everyone else. The accounts are ids that
// exist on this machine under no name, so nothing of the machine's own accounts is touched.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/fixtures.h"
#include "testkit/text_lines.h"

namespace twin::testing {
namespace {

/// `count` ids from `from` up that no user and no group of this machine has.
std::vector<unsigned> FreeIds(unsigned from, int count) {
  std::vector<unsigned> ids;
  for (unsigned id = from; static_cast<int>(ids.size()) < count && id < from + 1000; ++id)
    if (::getpwuid(id) == nullptr && ::getgrgid(id) == nullptr) ids.push_back(id);
  return ids;
}

struct Account {
  const char* role;
  unsigned uid;
  unsigned gid;
  std::vector<unsigned> groups;  // supplementary
};

/// The board's people: ids that no user and no group of this machine has, and root.
struct People {
  People() {
    const std::vector<unsigned> ids = FreeIds(47000, 3);
    if (ids.size() < 3) return;
    service = {"the service account", ids[0], ids[0], {}};
    sysop = {"a sysop in its group", ids[1], ids[1], {ids[0]}};
    member = {"another member of the group", ids[2], ids[2], {ids[0]}};
    ready = true;
  }
  Account service, sysop, member, root{"root", 0, 0, {}};
  bool ready = false;
};

RunOptions As(const Account& who) {
  RunOptions options;
  if (who.uid == 0) return options;
  options.runAsUid = static_cast<int>(who.uid);
  options.runAsGid = static_cast<int>(who.gid);
  options.runInGroups = who.groups;
  return options;
}

/// Why no board of other accounts can be made here, or "" when one can.
std::string WhyNoBoardHere(const People& people) {
  if (::geteuid() != 0) return "files of a service account and a sysop need root to make";
  if (SharedTempBase().empty()) return "no temporary folder that every user can reach";
  if (!people.ready) return "no three free ids for the board's accounts";
  return "";
}

/// The board's folders and files, made by root and given to their owners. Skips (false) when
/// this machine gives no file to another id.
struct Board {
  Board(const Account& owner, const std::string& base) : top(base), service(owner) {
    namespace fs = std::filesystem;
    fs::create_directories(Data());
    for (const std::string& folder : {Folder(), Data()}) {
      if (::chown(folder.c_str(), service.uid, service.gid) != 0) return;
      ::chmod(folder.c_str(), 02775);
    }
    WriteUserBase(Data() + "/user.bbs", TwoUsersOfOneKey());
    Give(Data() + "/user.bbs", service);
    ::chmod((Data() + "/user.bbs").c_str(), 0664);
    Plant("data/user.bbs", "user.bbs", service);
    Plant("data/twin10ms.log", "twin10ms.log", service);  // made by the first run through it
    ready = true;
  }
  std::string Folder() const { return top.File("board"); }
  std::string Data() const { return top.File("board/data"); }
  void Give(const std::string& path, const Account& who) const {
    ASSERT_EQ(0, ::lchown(path.c_str(), who.uid, who.gid)) << path;
  }
  /// `name` in the board folder becomes `who`'s link to `target`, in place of what it was.
  void Plant(const std::string& target, const std::string& name, const Account& who) const {
    const std::string path = Folder() + "/" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_symlink(target, path);
    Give(path, who);
  }

  TempDir top;
  Account service;
  bool ready = false;
};

TEST(SharedBoard, TheServiceAccountsLinksAreFollowedForTheSysopsAndRoot) {
  const People people;
  const std::string skip = WhyNoBoardHere(people);
  if (!skip.empty()) GTEST_SKIP() << skip;
  Board board(people.service, SharedTempBase());
  if (!board.ready) GTEST_SKIP() << "this machine gives no file to an id of no account";

  int runs = 0;
  for (const Account* who : {&people.sysop, &people.root, &people.sysop}) {
    const RunResult run = RunProgram(board.Folder(), As(*who));
    EXPECT_EQ(0, run.exitCode) << who->role << "\n" << run.output;
    if (run.exitCode == 0) ++runs;
  }
  const std::string log = ReadFile(board.Data() + "/twin10ms.log");
  EXPECT_EQ(runs, CountLines(log, "+ ")) << log;
  EXPECT_EQ(2 * runs, CountLines(log, "! ")) << log;
}

// Another member of the group can change the board folder: a link it puts there (for the log,
// at a file of the sysop's; for the base; for the data folder on the way) leads only itself.
TEST(SharedBoard, ALinkAnotherMemberPlantedIsRefusedForEveryoneElse) {
  const People people;
  const std::string skip = WhyNoBoardHere(people);
  if (!skip.empty()) GTEST_SKIP() << skip;
  struct Case {
    std::string planted;  // the name in the board folder that becomes the member's link
    std::string target;
  } cases[] = {
      {"twin10ms.log", "../victim"},  // the sysop's file, to have names appended to it
      {"user.bbs", "../elsewhere/user.bbs"},
      {"data", "../elsewhere"},       // the folder that the service account's links lead through
  };
  for (const Case& c : cases) {
    Board board(people.service, SharedTempBase());
    if (!board.ready) GTEST_SKIP() << "this machine gives no file to an id of no account";
    const std::string victim = board.top.File("victim");
    WriteFile(victim, "precious\n");
    board.Give(victim, people.sysop);
    const std::string elsewhere = board.top.File("elsewhere");
    std::filesystem::create_directory(elsewhere);
    WriteUserBase(elsewhere + "/user.bbs", TwoUsersOfOneKey());
    board.Give(elsewhere, people.member);
    board.Give(elsewhere + "/user.bbs", people.member);
    board.Plant(c.target, c.planted, people.member);
    for (const Account* who : {&people.sysop, &people.root, &people.service}) {
      const RunResult run = RunProgram(board.Folder(), As(*who));
      const std::string label = c.planted + " -> " + c.target + ", run by " + who->role;
      EXPECT_EQ(5, run.exitCode) << label << "\n" << run.output;
      EXPECT_TRUE(HasLine(run.output, "TWIN Error: 5: File access denied.")) << label;
      EXPECT_EQ("precious\n", ReadFile(victim)) << label;
      EXPECT_FALSE(std::filesystem::exists(elsewhere + "/twin10ms.log")) << label;
      EXPECT_FALSE(std::filesystem::exists(board.Data() + "/twin10ms.log")) << label;
    }
  }
}

}  // namespace
}  // namespace twin::testing
