// Runs one registered test class (or all of them) on a QApplication whose home and
// configuration folders are fresh temporary ones, so no test sees another's settings or the
// user's own.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <vector>

#include "test_registry.h"

namespace velbrook::test {

std::map<std::string, TestFactory>& TestClasses() {
  static std::map<std::string, TestFactory> classes;
  return classes;
}

}  // namespace velbrook::test

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot create a temporary home folder\n");
    return 2;
  }
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  // A test that lets go of a pipe a job still writes into must see the write fail, not die.
  std::signal(SIGPIPE, SIG_IGN);

  QApplication app(argc, argv);
  std::string wanted;
  std::vector<char*> testArguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (i == 1 && argv[i][0] != '-') {
      wanted = argv[i];
    } else {
      testArguments.push_back(argv[i]);
    }
  }

  auto& classes = velbrook::test::TestClasses();
  if (!wanted.empty() && classes.find(wanted) == classes.end()) {
    std::fprintf(stderr, "no test class named %s\n", wanted.c_str());
    return 2;
  }
  int failed = 0;
  for (const auto& [name, create] : classes) {
    if (!wanted.empty() && name != wanted) continue;
    const std::unique_ptr<QObject> tests = create();
    failed += QTest::qExec(tests.get(), static_cast<int>(testArguments.size()), testArguments.data());
  }
  return failed == 0 ? 0 : 1;
}
