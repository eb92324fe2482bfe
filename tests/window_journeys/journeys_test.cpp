// The window's journeys: the real program on a virtual X server, driven with real key presses
// and clicks. Every question a start may ask is answered Yes and No, and the target's bytes
// then show whether the job ran; Start works again right after a job; a "Cancel" question
// that is open when the job ends closes with the job.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <tuple>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/file_helpers.h"
#include "support/loop_device.h"
#include "support/machine_support.h"
#include "support/mounted_partition.h"
#include "support/temp_dir.h"
#include "velbrook_window.h"
#include "x_display.h"

namespace velbrook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t MiB = 1024 * 1024;
const std::string ResultBoxes = "^(Done|Not completed|Error)$";

// One X server for each group of journeys: starting it is the slowest step of all.
std::unique_ptr<XDisplay> Screen;
std::string NoScreenReason;

// A small tmpfs mounted at a folder, unmounted on destruction.
class SmallTmpfs {
 public:
  SmallTmpfs(const fs::path& at, std::size_t bytes) : MountPoint(at) {
    fs::create_directories(at);
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      throw std::runtime_error("cannot mount a tmpfs at " + at.string());
    }
  }
  ~SmallTmpfs() { (void)umount2(MountPoint.c_str(), MNT_DETACH); }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

 private:
  fs::path MountPoint;
};

// One run of the program in a home of its own. When the test has failed by the time the
// journey ends, a picture of the screen is kept in the test's output folder and named in the
// failure; the program is stopped in all cases.
class Journey {
 public:
  explicit Journey(const fs::path& home) : Window(*Screen, home) {}
  ~Journey() {
    if (!::testing::Test::HasFailure()) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    fs::create_directories(VELBROOK_JOURNEY_OUTPUT_DIR);
    const fs::path picture = Screen->Screenshot(fs::path(VELBROOK_JOURNEY_OUTPUT_DIR) / name);
    ADD_FAILURE() << "the screen at the failure: " << (picture.empty() ? "(no picture could be taken)" : picture.string())
                  << "\nthe program's output:\n"
                  << Window.Output();
  }
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  VelbrookWindow Window;
};

// Answers the question box `window` from the keyboard: Yes or OK with Shift+Tab from the
// default No or Cancel, then Space; No or Cancel with Escape.
[[nodiscard]] bool Answer(const std::string& window, bool goOn) {
  return goOn ? Screen->Keys(window, {"shift+Tab", "space"}) : Screen->Keys(window, {"Escape"});
}

// Waits for the result box of a job, and closes it with Enter; returns its title.
[[nodiscard]] std::string TakeResult(std::chrono::milliseconds limit = 20s) {
  const std::optional<std::string> box = Screen->WaitForWindow(ResultBoxes, limit);
  if (!box) return {};
  std::string title = "Done";
  if (Screen->VisibleWindows("^Done$").empty()) {
    title = Screen->VisibleWindows("^Error$").empty() ? "Not completed" : "Error";
  }
  if (!Screen->Keys(*box, {"Return"}) || !Screen->WaitUntilGone(ResultBoxes, 10s)) return "(not closed) " + title;
  return title;
}

bool SameBytes(const fs::path& path, const Bytes& expected) {
  return fs::exists(path) && readRange(path, 0, expected.size()) == expected;
}

class WindowJourneys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (Screen || !NoScreenReason.empty()) return;
    try {
      // The tools that drive the window must be there before any journey starts.
      for (const char* tool : {"xdotool", "xwd"}) {
        (void)RunProgram({tool, tool == std::string("xwd") ? "-help" : "version"}, EnvironmentWith({}), 5s);
      }
      Screen = std::make_unique<XDisplay>();
    } catch (const std::exception& error) {
      NoScreenReason = error.what();
    }
  }
  static void TearDownTestSuite() { Screen.reset(); }
  void SetUp() override {
    VELBROOK_SKIP_UNLESS_LOOP_DEVICES();
    if (!Screen) GTEST_SKIP() << "the window cannot be driven on a virtual screen: " << NoScreenReason;
  }

  TempDir Folder{"velbrook-journey"};
};

// What a start question is asked about, made for real: the endpoints, and how to tell from
// the target whether the job wrote it. Members are released in reverse order: a mount goes
// before the loop device under it.
struct Scene {
  std::string Caption;
  std::string Result = "Done";  // the box that ends the job after Yes
  fs::path Source;
  fs::path Target;
  std::function<bool()> Written;
  std::function<bool()> Untouched;
  std::optional<LoopDevice> Disk;
  std::optional<MountedPartition> Partition;
  std::optional<SmallTmpfs> SmallFileSystem;
};

// A used card as target: its first sector is not empty.
void UsedCardScene(const fs::path& folder, Scene& scene) {
  const Bytes copied = patternBytes(1, 2 * MiB);
  const Bytes used = patternBytes(2, 4 * MiB);
  writeFile(folder / "source.dsk", copied);
  writeFile(folder / "card.img", used);
  scene.Disk.emplace(folder / "card.img");
  scene.Caption = "Overwrite Disk";
  scene.Source = folder / "source.dsk";
  scene.Target = scene.Disk->path();
  scene.Written = [node = scene.Target, copied] { return SameBytes(node, copied); };
  scene.Untouched = [node = scene.Target, used] { return SameBytes(node, used); };
}

// A source disk with a file system mounted for writing, copied into an image.
void MountedSourceScene(const fs::path& folder, Scene& scene) {
  writeFile(folder / "disk.img", Bytes(16 * MiB, 0));
  fs::create_directories(folder / "mnt");
  scene.Disk.emplace(folder / "disk.img");
  scene.Partition.emplace(*scene.Disk, folder / "mnt");
  scene.Caption = "Mounted Disk";
  scene.Source = scene.Disk->path();
  scene.Target = folder / "disk.dsk";
  // The partition table at the disk's start is what the image starts with.
  scene.Written = [image = scene.Target, node = scene.Source] {
    return fs::exists(image) && fs::file_size(image) == 16 * MiB && SameBytes(image, readRange(node, 0, 4096));
  };
  scene.Untouched = [image = scene.Target] { return !fs::exists(image); };
}

// A raw image larger than the free space of a small file system; its zeros take no room.
void SmallFileSystemScene(const fs::path& folder, Scene& scene) {
  Bytes source = patternBytes(3, MiB);
  source.resize(4 * MiB, 0);
  writeFile(folder / "source.dsk", source);
  scene.SmallFileSystem.emplace(folder / "small", 2 * MiB);
  scene.Caption = "Free Space";
  scene.Source = folder / "source.dsk";
  scene.Target = folder / "small" / "copy.dsk";
  scene.Written = [image = scene.Target, source] { return fs::exists(image) && readFile(image) == source; };
  scene.Untouched = [image = scene.Target] { return !fs::exists(image); };
}

// A target disk smaller than the source; its first sector is empty, so only Truncate asks.
void SmallerTargetScene(const fs::path& folder, Scene& scene) {
  const Bytes source = patternBytes(4, 4 * MiB);
  writeFile(folder / "source.dsk", source);
  writeFile(folder / "small.img", Bytes(2 * MiB, 0));
  scene.Disk.emplace(folder / "small.img");
  scene.Caption = "Truncate";
  scene.Result = "Not completed";  // the copy ends where the target does, which is said
  scene.Source = folder / "source.dsk";
  scene.Target = scene.Disk->path();
  const Bytes kept(source.begin(), source.begin() + 2 * MiB);
  scene.Written = [node = scene.Target, kept] { return SameBytes(node, kept); };
  scene.Untouched = [node = scene.Target] { return SameBytes(node, Bytes(2 * MiB, 0)); };
}

// An image file that exists already.
void ExistingImageScene(const fs::path& folder, Scene& scene) {
  const Bytes source = patternBytes(5, 2 * MiB);
  const Bytes old = patternBytes(6, MiB);
  writeFile(folder / "source.dsk", source);
  writeFile(folder / "old.dsk", old);
  scene.Caption = "Replace";
  scene.Source = folder / "source.dsk";
  scene.Target = folder / "old.dsk";
  scene.Written = [image = scene.Target, source] { return readFile(image) == source; };
  scene.Untouched = [image = scene.Target, old] { return readFile(image) == old; };
}

struct QuestionCase {
  const char* Name;
  void (*Make)(const fs::path& folder, Scene& scene);
  bool NeedsPartitions;
};

void PrintTo(const QuestionCase& question, std::ostream* out) { *out << question.Name; }

const QuestionCase Questions[] = {
    {"OverwriteDisk", UsedCardScene, false},        {"MountedDisk", MountedSourceScene, true},
    {"FreeSpace", SmallFileSystemScene, false},     {"Truncate", SmallerTargetScene, false},
    {"Replace", ExistingImageScene, false},
};

class StartQuestionJourney : public WindowJourneys, public ::testing::WithParamInterface<std::tuple<QuestionCase, bool>> {};

TEST_P(StartQuestionJourney, TheAnswerStartsOrAbandonsTheJob) {
  const auto& [question, yes] = GetParam();
  if (question.NeedsPartitions) VELBROOK_SKIP_UNLESS_PARTITIONS();
  Scene scene;
  question.Make(Folder.path(), scene);
  Journey journey(Folder / "home");
  VelbrookWindow& window = journey.Window;

  ASSERT_TRUE(window.TypePaths(scene.Source, scene.Target));
  ASSERT_TRUE(window.TabToStartAndPress());
  const std::optional<std::string> box = Screen->WaitForWindow("^" + scene.Caption + "$", 20s);
  ASSERT_TRUE(box) << "no \"" << scene.Caption << "\" question";
  ASSERT_TRUE(Answer(*box, yes));
  ASSERT_TRUE(Screen->WaitUntilGone("^" + scene.Caption + "$", 10s)) << "the question stayed open";

  if (yes) {
    EXPECT_EQ(TakeResult(), scene.Result);
    EXPECT_TRUE(scene.Written()) << "the target does not hold what the job wrote";
  } else {
    // Nothing follows a No: no job, so no result box.
    EXPECT_FALSE(Screen->WaitForWindow(ResultBoxes, 1500ms)) << "a job ran after No";
    EXPECT_TRUE(scene.Untouched()) << "the target changed after No";
  }
  EXPECT_TRUE(window.Running());
}

INSTANTIATE_TEST_SUITE_P(EveryQuestion, StartQuestionJourney,
                         ::testing::Combine(::testing::ValuesIn(Questions), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<QuestionCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).Name) + (std::get<1>(info.param) ? "_Yes" : "_No");
                         });

TEST_F(WindowJourneys, StartRunsASecondJobRightAfterTheFirst) {
  const fs::path source = Folder / "source.dsk";
  const fs::path target = Folder / "copy.dsk";
  writeFile(source, patternBytes(7, 2 * MiB));
  Journey journey(Folder / "home");
  VelbrookWindow& window = journey.Window;
  ASSERT_TRUE(window.TypePaths(source, target));
  ASSERT_TRUE(window.TabToStartAndPress());
  ASSERT_EQ(TakeResult(), "Done");
  ASSERT_EQ(readFile(target), patternBytes(7, 2 * MiB));

  // The source changed, and the first copy went: Start, clicked right away, copies it again.
  writeFile(source, patternBytes(8, MiB));
  fs::remove(target);
  ASSERT_TRUE(window.ClickStart());
  ASSERT_EQ(TakeResult(), "Done") << "Start did not start a second job";
  EXPECT_EQ(readFile(target), patternBytes(8, MiB));
}

// A pipe as the job's target, read only when the test lets the job go on.
class HeldPipe {
 public:
  explicit HeldPipe(const fs::path& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
    // Open for reading first, so that the program's opening for writing does not wait.
    Fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) throw std::runtime_error("open " + path.string());
  }
  ~HeldPipe() {
    if (Reader.joinable()) Reader.join();
    close(Fd);
  }
  HeldPipe(const HeldPipe&) = delete;
  HeldPipe& operator=(const HeldPipe&) = delete;

  // Reads everything from now on, until the writer closes the pipe or `limit` has passed.
  void Release(std::chrono::milliseconds limit) {
    Reader = std::thread([this, limit] {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      bool writerSeen = false;
      char buffer[65536];
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{Fd, POLLIN, 0};
        if (poll(&watch, 1, 50) <= 0) continue;
        const ssize_t got = read(Fd, buffer, sizeof buffer);
        if (got > 0) {
          writerSeen = true;
          Total += got;
        } else if (got == 0 && writerSeen) {
          return;  // the writer closed the pipe
        }
      }
    });
  }
  [[nodiscard]] std::int64_t Finish() {
    if (Reader.joinable()) Reader.join();
    return Total;
  }

 private:
  int Fd = -1;
  std::atomic<std::int64_t> Total{0};
  std::thread Reader;
};

TEST_F(WindowJourneys, ACancelQuestionOpenWhenTheJobEndsClosesWithIt) {
  const fs::path source = Folder / "source.dsk";
  writeFile(source, patternBytes(9, 8 * MiB));
  HeldPipe pipe(Folder / "held.dsk");
  Journey journey(Folder / "home");
  VelbrookWindow& window = journey.Window;
  ASSERT_TRUE(window.TypePaths(source, Folder / "held.dsk"));
  ASSERT_TRUE(window.TabToStartAndPress());

  // The job waits on the pipe; Cancel has the focus, and Space on it asks.
  ASSERT_TRUE(window.PressFocusedButton());
  const std::optional<std::string> question = Screen->WaitForWindow("^Cancel$", 20s);
  ASSERT_TRUE(question) << "no \"Cancel\" question";

  pipe.Release(60s);
  const std::optional<std::string> result = Screen->WaitForWindow(ResultBoxes, 20s);
  ASSERT_TRUE(result) << "no result box after the job's end";
  EXPECT_TRUE(Screen->VisibleWindows("^Cancel$").empty()) << "the \"Cancel\" question is still open beside the result";
  EXPECT_FALSE(Screen->VisibleWindows("^Done$").empty()) << "a job that was not stopped is not reported as done";
  EXPECT_EQ(pipe.Finish(), std::int64_t(8 * MiB));
  ASSERT_TRUE(Screen->Keys(*result, {"Return"}));
  ASSERT_TRUE(Screen->WaitUntilGone(ResultBoxes, 10s));

  // The question does not come back once the result is closed, and the window stays.
  EXPECT_FALSE(Screen->WaitForWindow("^Cancel$", 1500ms)) << "the \"Cancel\" question came back";
  EXPECT_TRUE(window.Running());
  EXPECT_FALSE(Screen->VisibleWindows("^Velbrook Free").empty());
}

}  // namespace
}  // namespace velbrook::test
