// What the console front end writes when the job logic asks it a question it cannot put to anyone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console_front_end.h"

namespace velbrook {
namespace {

// Standard error goes into a temporary file while the object lives.
class CapturedStderr {
 public:
  CapturedStderr() : File(std::tmpfile()), Saved(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    ::dup2(::fileno(File), STDERR_FILENO);
  }
  ~CapturedStderr() {
    Restore();
    std::fclose(File);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  std::string Text() {
    Restore();
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(::fileno(File), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  void Restore() {
    if (Saved < 0) return;
    ::dup2(Saved, STDERR_FILENO);
    ::close(Saved);
    Saved = -1;
  }
  std::FILE* File;
  int Saved;
};

// Even with --yes nothing is chosen for the user: the names are listed and the start ends.
TEST(ConsoleFrontEndTest, NeverChoosesAnArchiveEntry) {
  for (const bool assumeYes : {false, true}) {
    SCOPED_TRACE(assumeYes);
    ConsoleFrontEnd console(assumeYes, false);
    CapturedStderr err;
    EXPECT_EQ(console.ChooseEntry(L"/tmp/os \u00e9.zip", {L"a.img", L"dir/b.img"}), -1);
    EXPECT_EQ(err.Text(),
              "Error: The archive /tmp/os \xc3\xa9.zip holds several images (a.img, dir/b.img): extract the one "
              "you mean and name it as the source\n");
  }
}

}  // namespace
}  // namespace velbrook
