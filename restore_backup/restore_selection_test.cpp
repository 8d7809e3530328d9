#include "restore_backup/restore_selection.h"

#include <gtest/gtest.h>

#include "restore_backup/browser.h"
#include "restore_backup/test_support.h"
#include "screens/key_filters.h"
#include "tui/checkbox.h"
#include "tui/modal.h"
#include "tui/text_view.h"

namespace restore_backup {
namespace {

using testing_support::Draw;
using testing_support::MakeApp;
using testing_support::Press;
using testing_support::TempFolder;

TEST(FolderPathTest, EveryNodeFollowedBySlash) {
  auto root = std::make_shared<tui::TreeNode>("/tmp/kiv-bkp-storage");
  auto folder = std::make_shared<tui::TreeNode>("a b");
  auto inner = std::make_shared<tui::TreeNode>("it's [red]");
  EXPECT_EQ(FolderPath({root}), "/tmp/kiv-bkp-storage/");
  EXPECT_EQ(FolderPath({root, folder}), "/tmp/kiv-bkp-storage/a b/");
  EXPECT_EQ(FolderPath({root, folder, inner}), "/tmp/kiv-bkp-storage/a b/it's [red]/");
}

// For folders whose every "files.txt" can be looked for.
const std::function<bool()> kNeverAsked = [] {
  ADD_FAILURE() << "the storage was asked whether it answers";
  return true;
};

TEST(DetectItemsTest, RulesInOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // created below the folder ("x/" makes a directory)
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a whole backup",
       {"customs/files.txt", "images/files.txt", "labs/files.txt", "database.gz"},
       {"customs", "database", "image", "lab"}},
      {"fixed names without their list", {"labs/lab1.unl", "images/", "customs/"}, {}},
      {"database.gz whatever it is", {"database.gz/"}, {"database"}},
      {"fixed names in other letter case",
       {"Labs/files.txt", "DATABASE.GZ", "Customs/files.txt"},
       {}},
      {"one letter off is any other name",
       {"labz/files.txt", "database.gx", "image/files.txt"},
       {}},
      {"tmp- anywhere, with a list",
       {"tmp-/files.txt", "tmp-lab1/files.txt", "old-tmp-2/files.txt", "x tmp-'$(y)/files.txt"},
       {"old-tmp-2", "tmp-", "tmp-lab1", "x tmp-'$(y)"}},
      {"tmp- without a list", {"tmp-empty/", "tmp-file", "tmp-other/list.txt"}, {}},
      {"any kind of files.txt", {"tmp-dir/files.txt/", "labs/files.txt/"}, {"lab", "tmp-dir"}},
      {"tmp- in other case", {"TMP-x/files.txt", "Tmp-y/files.txt"}, {}},
      {"nothing at all", {}, {}},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        dir.Dir(file);
      } else {
        dir.File(file);
      }
    }
    const std::optional<FolderListing> listing = ListFolder(dir.Path());
    ASSERT_TRUE(listing) << c.name;
    std::vector<std::string> names;
    for (const FolderEntry& entry : listing->entries) names.push_back(entry.name);
    EXPECT_EQ(DetectItems(dir.Path() + "/", names, kNeverAsked), std::optional(c.items)) << c.name;
  }
}

TEST(DetectItemsTest, FileTestFollowsLinks) {
  TempFolder dir;
  dir.File("real/files.txt");
  dir.Dir("labs");
  dir.Link(dir.Path() + "/real/files.txt", "labs/files.txt");
  dir.Dir("images");
  dir.Link("/no/such/file", "images/files.txt");
  dir.Link(dir.Path() + "/real", "tmp-link");
  EXPECT_EQ(DetectItems(dir.Path() + "/", {"images", "labs", "tmp-link"}, kNeverAsked),
            (std::vector<std::string>{"lab", "tmp-link"}));
}

// A "files.txt" that cannot be looked for (here a link that leads to itself; a storage that
// stopped answering, or a name that the server cannot resolve, fails with an error of its own)
// asks whether the storage still answers, once: if not, the whole detection fails and the other
// items are never offered as if they were all; if it does, only that entry holds no item.
TEST(DetectItemsTest, AFileTestThatFailsAsksWhetherTheStorageAnswers) {
  for (const std::string entry : {"labs", "tmp-a"}) {
    SCOPED_TRACE(entry);
    TempFolder dir;
    dir.File("database.gz");
    dir.File("customs/files.txt");
    dir.Link(dir.Path() + "/" + entry, entry);
    dir.Link(dir.Path() + "/tmp-b", "tmp-b");
    const std::vector<std::string> names = {"customs", "database.gz", entry, "tmp-b"};
    for (const bool answers : {false, true}) {
      int asked = 0;
      const auto ask = [&] {
        ++asked;
        return answers;
      };
      const std::optional<std::vector<std::string>> items =
          DetectItems(dir.Path() + "/", names, ask);
      EXPECT_EQ(asked, 1);
      if (answers) {
        EXPECT_EQ(items, (std::vector<std::string>{"customs", "database"}));
      } else {
        EXPECT_EQ(items, std::nullopt);
      }
    }
  }
}

TEST(NothingToRestoreMessageTest, NamesTheFolderAsWrittenWithoutControls) {
  const std::string message = NothingToRestoreMessage("/tmp/kiv-bkp-storage/a\x1b]2;x\x07[red]b/");
  EXPECT_TRUE(message.starts_with("Nothing to restore in /tmp/kiv-bkp-storage/a[red]b/\n"))
      << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos);
  EXPECT_NE(message.find("database.gz"), std::string::npos);
}

const std::vector<std::string> kItems = {"customs", "database", "tmp-a b"};

struct SelectionFixture {
  SelectionFixture() : app(MakeApp()), form(BuildRestoreForm(*app, kItems)) {
    app->SetRoot(form, true);
  }
  tui::Checkbox& Box(const std::string& label) { return *form->Find<tui::Checkbox>(label); }
  // All, the items, mirroring: 0 or 1 each.
  std::string States() {
    std::string states;
    for (int i = 1; i < form->ItemCount(); ++i) {
      states += std::dynamic_pointer_cast<tui::Checkbox>(form->ItemAt(i))->Checked() ? '1' : '0';
    }
    return states;
  }
  // What holds the focus: a label, a button's label, or "none".
  std::string Focused() {
    for (int i = 0; i < form->ItemCount(); ++i) {
      if (form->ItemAt(i)->HasFocus()) return form->ItemAt(i)->Label();
    }
    for (int i = 0; i < form->ButtonCount(); ++i) {
      if (form->ButtonAt(i)->HasFocus()) return form->ButtonAt(i)->Label();
    }
    return "none";
  }
  void Key(tui::KeyCode code) { Press(*app, tui::Key::Named(code), screens::NavKeyFilter); }
  // Toggles a box as the user does: the focus goes to it, then the space bar.
  void Toggle(const std::string& label) {
    app->SetFocus(&Box(label));
    Press(*app, tui::Key::Rune(U' '), screens::NavKeyFilter);
  }

  std::unique_ptr<tui::Application> app;
  std::shared_ptr<tui::Form> form;
};

// The heading and its two blank rows, "All", the folder's items and "mirroring", all off, then
// "Restore" and "Cancel", in a border titled "Restore Backup" with the form's hints. The boxes
// stand in one column after the labels; the heading has none.
TEST(RestoreFormTest, ItemsButtonsAndFrame) {
  using testing_support::FramedRow;
  using testing_support::Repeated;
  SelectionFixture f;
  const auto expected = [](const std::string& mark) {
    std::vector<std::string> rows = {"╔Restore Backup" + Repeated("═", 64) + "╗",
                                     FramedRow(""),
                                     FramedRow(" Choose item(s) to Restore"),
                                     FramedRow(""),
                                     FramedRow(""),
                                     FramedRow("")};
    for (const std::string label : {"All", "customs", "database", "tmp-a b"}) {
      rows.push_back(
          FramedRow(" " + label + std::string(26 - std::string(label).size(), ' ') + mark));
      rows.push_back(FramedRow(""));
    }
    rows.push_back(FramedRow(" mirroring"));
    rows.push_back(FramedRow(""));
    rows.push_back(FramedRow("   Restore     Cancel"));
    while (rows.size() < 23) rows.push_back(FramedRow(""));
    rows.push_back("╚═ Tab next  Up/Down move  Space toggle  Enter press  Ctrl-C menu " +
                   Repeated("═", 13) + "╝");
    return rows;
  };
  const auto drawn = [&f] {
    const tui::Canvas canvas = Draw(*f.app);
    std::vector<std::string> rows;
    for (int y = 0; y < canvas.Height(); ++y) rows.push_back(canvas.Row(y));
    return rows;
  };
  EXPECT_EQ(drawn(), expected(""));
  // The focus starts on "All": the space bar checks it and every item.
  Press(*f.app, tui::Key::Rune(U' '), screens::NavKeyFilter);
  EXPECT_EQ(drawn(), expected("X"));
}

TEST(RestoreFormTest, LabelsShowAsWritten) {
  auto app = MakeApp();
  const auto form = BuildRestoreForm(*app, {"tmp-[red]x", "tmp-e\x1b[31mz"});
  app->SetRoot(form, true);
  const tui::Canvas canvas = Draw(*app);
  EXPECT_EQ(canvas.Row(8).rfind("║ tmp-[red]x ", 0), 0u) << canvas.ToString();
  EXPECT_EQ(canvas.Row(10).rfind("║ tmp-e[31mz ", 0), 0u) << canvas.ToString();
}

// "All" is linked to the folder's items but not to mirroring; how the link acts is
// ChoiceFormTest's.
TEST(RestoreFormTest, Linkages) {
  SelectionFixture f;
  f.Toggle("All");
  EXPECT_EQ(f.States(), "11110");  // All, customs, database, tmp-a b, mirroring
  f.Toggle("tmp-a b");
  EXPECT_EQ(f.States(), "01100");
}

TEST(RestoreFormTest, FocusSkipsTheHeadingBothWays) {
  SelectionFixture f;
  EXPECT_EQ(f.Focused(), "All");
  f.Key(tui::KeyCode::kUp);
  EXPECT_EQ(f.Focused(), "Cancel");
  f.Key(tui::KeyCode::kDown);
  EXPECT_EQ(f.Focused(), "All");
  f.Key(tui::KeyCode::kBacktab);
  EXPECT_EQ(f.Focused(), "Cancel");
  f.Key(tui::KeyCode::kTab);
  EXPECT_EQ(f.Focused(), "All");
  f.Key(tui::KeyCode::kEsc);
  EXPECT_EQ(f.Focused(), "All");
}

// The text inside the modal's border, its lines trimmed and joined by blanks.
std::string ShownMessage(const tui::Canvas& canvas) {
  std::string shown;
  for (int y = 0; y < canvas.Height(); ++y) {
    const std::string row = canvas.Row(y);
    const size_t left = row.find("║");
    const size_t right = row.rfind("║");
    if (left == std::string::npos || right == left) continue;
    std::string inside = row.substr(left + 3, right - left - 3);
    inside.erase(0, inside.find_first_not_of(' '));
    inside.erase(inside.find_last_not_of(' ') + 1);
    if (inside.empty()) continue;
    shown += (shown.empty() ? "" : " ") + inside;
  }
  return shown;
}

const std::string kShownWarning =
    "Warning !!! The script will destroy all labs, configurations, and images that are not "
    "present on the selected backup. If the mirror option is unchecked, then you can restore "
    "needed labs from backup. OK";

TEST(RestoreFormTest, MirroringWarningAndBack) {
  SelectionFixture f;
  for (int round = 0; round < 2; ++round) {
    f.Toggle("mirroring");
    const auto warning = std::dynamic_pointer_cast<tui::Modal>(f.app->Root());
    ASSERT_TRUE(warning) << "round " << round;
    EXPECT_EQ(ShownMessage(Draw(*f.app)), kShownWarning) << "round " << round;
    // Esc never reaches the warning: "OK" is the only way back.
    f.Key(tui::KeyCode::kEsc);
    EXPECT_EQ(f.app->Root(), warning);
    f.Key(tui::KeyCode::kEnter);
    EXPECT_EQ(f.app->Root(), f.form) << "round " << round;
    EXPECT_EQ(f.Focused(), "mirroring");
    EXPECT_EQ(f.States(), "00001");
    // Off again: no warning.
    f.Toggle("mirroring");
    EXPECT_EQ(f.app->Root(), f.form);
    EXPECT_EQ(f.States(), "00000");
  }
}

}  // namespace
}  // namespace restore_backup
