// Entry point of the Qt test programs.
#include "qt_test_main.h"

int main(int argc, char** argv) { return kolven::test::RunQtTests(argc, argv); }
