#pragma once
// A job controller on a recording window, with a 3 MiB source image in a scratch folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/job/job_controller.h"
#include "recording_front_end.h"
#include "engine/base/text_encoding.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

namespace velbrook::test {
namespace fs = std::filesystem;

class StartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Controller.LoadSettings();
    writeFile(Dir / "source.dsk", patternBytes(1, 3 * 1048576 + 512));
  }

  // Paths reach the engine as the console program hands them over: UTF-8 bytes decoded.
  static std::wstring PathOf(const fs::path& p) { return WideFromUtf8(p.string()); }

  void Choose(const fs::path& source, const fs::path& target) {
    Controller.SetSourcePath(PathOf(source), L"");
    Controller.SetTargetPath(PathOf(target));
  }

  // Starts, waits for the worker's finish message and handles it as the window would.
  void RunToEnd() {
    FrontEnd.Start(Controller);
    ASSERT_TRUE(Controller.Running()) << "errors: " << FrontEnd.Errors.size() << "\n" << Utf8FromWide(FrontEnd.Log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (FrontEnd.FinishPosts == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(FrontEnd.FinishPosts, 1);
    FrontEnd.FinishPosts = 0;
    FrontEnd.Finish(Controller);
  }

  // The start was refused with exactly this message, and nothing was changed or opened.
  void ExpectRefused(const std::wstring& message) {
    FrontEnd.Log = L"earlier report\r\n";
    FrontEnd.Start(Controller);
    EXPECT_FALSE(Controller.Running());
    ASSERT_EQ(FrontEnd.Errors.size(), 1u);
    EXPECT_EQ(FrontEnd.Errors[0].substr(0, message.size()), message);
    EXPECT_EQ(FrontEnd.Log, L"earlier report\r\n");
    EXPECT_TRUE(Settings.Values.empty());
    FrontEnd.Errors.clear();
  }

  TempDir Dir;
  RecordingFrontEnd FrontEnd;
  MapSettings Settings;
  JobController Controller{FrontEnd, Settings};
  // The running or last job: each start makes a fresh record.
  [[nodiscard]] CloneJob& Job() { return Controller.Job(); }
};

}  // namespace velbrook::test
