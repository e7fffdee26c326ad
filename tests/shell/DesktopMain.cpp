#include "app/KvelApplication.h"
#include "tests/shell/DesktopSession.h"
#include "tests/support/XDesktop.h"

#include <gtest/gtest.h>

namespace kvel::test {

const std::string* g_desktopMissing = nullptr;

}  // namespace kvel::test

// The program's own application object on the xcb platform of a desktop of the test's own;
// without one the tests skip and say why.
int main(int argc, char** argv) {
  kvel::test::XDesktop desktop(kvel::test::kFirstTestDisplay);
  if (desktop.whyNot().empty())
    qputenv("QT_QPA_PLATFORM", "xcb");
  else
    qputenv("QT_QPA_PLATFORM", "offscreen");
  kvel::test::g_desktopMissing = &desktop.whyNot();
  kvel::KvelApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
