/*
 * Checks a button's width, colours, key handling and label cutting by drawing it onto a canvas in
 * memory and calling HandleKey directly.
 */
#include "tui/button.h"

#include <gtest/gtest.h>

#include "tui/theme.h"

namespace tui {
namespace {

TEST(ButtonTest, LabelCentredInItsWidth) {
  Canvas canvas(80, 24);
  Button button("Quit");
  EXPECT_EQ(button.Width(), 8);
  button.SetRect({3, 2, button.Width(), 1});
  button.Draw(canvas);
  // The button starts at column 3 and its label two columns later, at 5; the four columns after
  // the label's start hold "Quit", and column 11 is already outside.
  EXPECT_EQ(canvas.Row(2).substr(0, 12), "     Quit   ");
  EXPECT_EQ(canvas.At(2, 2).style, Style{});
  EXPECT_EQ(canvas.At(3, 2).style, StyleFor(Role::kButton));
  EXPECT_EQ(canvas.At(10, 2).style, StyleFor(Role::kButton));
  EXPECT_EQ(canvas.At(11, 2).style, Style{});
}

TEST(ButtonTest, FocusedAndSettableColours) {
  Canvas canvas(80, 24);
  Button button("OK");
  button.SetRect({0, 0, button.Width(), 1});
  button.Focus(nullptr);
  button.Draw(canvas);
  EXPECT_EQ(canvas.At(2, 0).style, StyleFor(Role::kButtonFocused));
  button.SetStyles(StyleFor(Role::kModalButton), StyleFor(Role::kModalButtonFocused));
  // New styles show at the next draw, and the focus carries over.
  button.Draw(canvas);
  EXPECT_EQ(canvas.At(2, 0).style, StyleFor(Role::kModalButtonFocused));
  button.Blur();
  button.Draw(canvas);
  EXPECT_EQ(canvas.At(2, 0).style, StyleFor(Role::kModalButton));
}

TEST(ButtonTest, EnterPresses) {
  int pressed = 0;
  Button button("OK", [&] { ++pressed; });
  EXPECT_TRUE(button.HandleKey(Key::Named(KeyCode::kEnter), nullptr));
  EXPECT_FALSE(button.HandleKey(Key::Named(KeyCode::kTab), nullptr));
  // Space is left unhandled, so the count below stays at one.
  EXPECT_FALSE(button.HandleKey(Key::Rune(U' '), nullptr));
  EXPECT_EQ(pressed, 1);
}

TEST(ButtonTest, NarrowRectangleCutsTheLabel) {
  Canvas canvas(4, 1);
  Button button("Restore");
  button.SetRect({0, 0, 4, 1});
  button.Draw(canvas);
  // The last of the four columns goes to "…", leaving three letters.
  EXPECT_EQ(canvas.Row(0), "Res…");
}

}  // namespace
}  // namespace tui
