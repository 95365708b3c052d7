// Entry point of the fault-matrix tests. Started with "--child=<mode>" the
// program plays a child of a test instead (a master window in its own
// process, or a window started as another user); see system_children.cpp.
#include <QStringList>

#include <cstring>
#include <optional>

#include "support/qt_test_main.h"
#include "system_support.h"

int main(int argc, char** argv) {
  return kolven::test::RunQtTests(argc, argv, [](int count, char** args) -> std::optional<int> {
    constexpr char kChild[] = "--child=";
    if (count < 2 || std::strncmp(args[1], kChild, sizeof kChild - 1) != 0) return std::nullopt;
    QStringList arguments;
    for (int i = 2; i < count; ++i) arguments << QString::fromLocal8Bit(args[i]);
    return kolven::systest::RunChildMode(args[1] + sizeof kChild - 1, arguments);
  });
}
