#pragma once
// The ui_tests program holds several Qt Test classes; each registers itself here, and the
// program runs the one named by its first argument (ctest runs each as its own test, with its
// own temporary home).

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace velbrook::test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

std::map<std::string, TestFactory>& TestClasses();

struct TestRegistration {
  TestRegistration(const char* name, TestFactory factory) { TestClasses()[name] = std::move(factory); }
};

}  // namespace velbrook::test

#define VELBROOK_UI_TEST(Class) \
  static const ::velbrook::test::TestRegistration Class##Registration(#Class, [] { return std::make_unique<Class>(); })
