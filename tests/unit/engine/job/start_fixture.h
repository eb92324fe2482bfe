#pragma once
// A job controller on a recording window, with a 3 MiB source image in a scratch folder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/job/job_controller.h"
#include "recording_window.h"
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
    Controller.OnStart();
    ASSERT_TRUE(Controller.Running()) << "errors: " << Window.Errors.size() << "\n" << Utf8FromWide(Window.Log);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Window.FinishPosts == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(Window.FinishPosts, 1);
    Window.FinishPosts = 0;
    Controller.OnJobFinished();
  }

  // The start was refused with exactly this message, and nothing was changed or opened.
  void ExpectRefused(const std::wstring& message) {
    Window.Log = L"earlier report\r\n";
    Controller.OnStart();
    EXPECT_FALSE(Controller.Running());
    ASSERT_EQ(Window.Errors.size(), 1u);
    EXPECT_EQ(Window.Errors[0].substr(0, message.size()), message);
    EXPECT_EQ(Window.Log, L"earlier report\r\n");
    EXPECT_TRUE(Settings.Values.empty());
    Window.Errors.clear();
  }

  TempDir Dir;
  RecordingWindow Window;
  MapSettings Settings;
  JobController Controller{Window, Settings};
  // The running or last job: each start makes a fresh record.
  [[nodiscard]] CloneJob& Job() { return Controller.Job(); }
};

}  // namespace velbrook::test
