#include <gtest/gtest.h>

#include "tui/utf8.h"

int main(int argc, char** argv) {
  tui::EnsureUtf8Locale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
