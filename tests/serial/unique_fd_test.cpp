// A descriptor owned by UniqueFd is closed exactly when its last owner lets
// go of it, and not before.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "unique_fd.h"

namespace kolven {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

struct OwnershipCase {
  const char* name;
  // Works on the two ends of a fresh pipe; what it leaves open is checked after.
  std::function<void(int first, int second)> use;
  bool firstOpen;
  bool secondOpen;
};

TEST(UniqueFd, ClosesWhenTheLastOwnerLetsGo) {
  const OwnershipCase cases[] = {
      {"destroyed", [](int first, int) { const UniqueFd owner(first); }, false, true},
      {"reset to another",
       [](int first, int second) {
         UniqueFd owner(first);
         owner.reset(second);
         EXPECT_FALSE(IsOpen(first));
         EXPECT_EQ(owner.get(), second);
       },
       false, false},
      {"released",
       [](int first, int) {
         UniqueFd owner(first);
         EXPECT_EQ(owner.release(), first);
         EXPECT_FALSE(owner.valid());
       },
       true, true},
      {"moved into a longer-lived owner",
       [](int first, int) {
         UniqueFd outer;
         {
           UniqueFd inner(first);
           outer = std::move(inner);
           EXPECT_FALSE(inner);  // a moved-from owner holds nothing
         }
         EXPECT_TRUE(IsOpen(first));
         const UniqueFd last(std::move(outer));
         EXPECT_TRUE(IsOpen(first));
         EXPECT_EQ(last.get(), first);
       },
       false, true},
      {"move-assigned over a held one",
       [](int first, int second) {
         UniqueFd a(first);
         UniqueFd b(second);
         a = std::move(b);
         EXPECT_FALSE(IsOpen(first));
         EXPECT_TRUE(IsOpen(second));
       },
       false, false},
      {"closed explicitly",
       [](int first, int) {
         UniqueFd owner(first);
         EXPECT_EQ(owner.Close(), 0);
         EXPECT_FALSE(owner);
         EXPECT_EQ(owner.Close(), 0);  // nothing held: nothing to close
       },
       false, true},
      {"explicit close that fails",
       [](int first, int) {
         UniqueFd owner(first);
         ::close(first);  // gone behind the owner's back
         EXPECT_EQ(owner.Close(), -1);
         EXPECT_EQ(errno, EBADF);
       },
       false, true},
  };
  for (const OwnershipCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    c.use(ends[0], ends[1]);
    EXPECT_EQ(IsOpen(ends[0]), c.firstOpen);
    EXPECT_EQ(IsOpen(ends[1]), c.secondOpen);
    for (const int fd : ends)
      if (IsOpen(fd)) ::close(fd);
  }
}

}  // namespace
}  // namespace kolven
