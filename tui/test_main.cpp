/*
 * Runs the linked GoogleTest tests after calling text::EnsureUtf8Locale.
 */
#include <gtest/gtest.h>

#include "text/utf8.h"

int main(int argc, char** argv) {
  text::EnsureUtf8Locale();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
