#ifndef RESTORE_BACKUP_TEST_SUPPORT_H_
#define RESTORE_BACKUP_TEST_SUPPORT_H_

// What the restore screens' unit tests share: an application without a terminal, a folder
// of their own, keys handed to a screen as the loop hands them, and the rows of a drawn form.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/utf8.h"
#include "tui/application.h"
#include "tui/canvas.h"
#include "tui/null_terminal.h"

namespace restore_backup::testing_support {

inline std::unique_ptr<tui::Application> MakeApp() {
  return std::make_unique<tui::Application>(std::make_unique<tui::NullTerminal>());
}

// A fresh folder, removed with all it holds.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "restore-test.XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::string Path() const { return path_.string(); }
  // Creates a directory, and the directories above it, below the folder.
  void Dir(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
  }
  // Creates a file below the folder, and the directories above it.
  void File(const std::string& relative) const {
    std::filesystem::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << "x\n";
  }
  void Link(const std::string& target, const std::string& relative) const {
    std::filesystem::create_symlink(target, path_ / relative);
  }

 private:
  std::filesystem::path path_;
};

// Hands a key to `filter` (when given) and what it passes on to the root, as the loop does.
inline void Press(tui::Application& app, const tui::Key& typed,
                  const tui::KeyFilter& filter = nullptr) {
  std::optional<tui::Key> key = typed;
  if (filter) key = filter(typed);
  const auto root = app.Root();
  if (key && root && root->HasFocus()) {
    root->HandleKey(*key, [&app](tui::Widget* w) { app.SetFocus(w); });
  }
}

// Draws the root onto a canvas of 80x24, as the loop draws a full-screen root.
inline tui::Canvas Draw(tui::Application& app) {
  tui::Canvas canvas(80, 24);
  const auto root = app.Root();
  root->SetRect(canvas.Bounds());
  root->Draw(canvas);
  return canvas;
}

// `text` `count` times over: a line of a border.
inline std::string Repeated(const std::string& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// A row of a full-screen form at 80x24 with a double border: `inside`, then blanks.
inline std::string FramedRow(const std::string& inside) {
  return "║" + inside + std::string(static_cast<size_t>(78 - text::TextWidth(inside)), ' ') + "║";
}

}  // namespace restore_backup::testing_support

#endif  // RESTORE_BACKUP_TEST_SUPPORT_H_
