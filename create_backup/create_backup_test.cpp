#include "create_backup/create_backup.h"

#include <gtest/gtest.h>

#include <vector>

#include "screens/choice_form.h"
#include "tui/checkbox.h"
#include "tui/null_terminal.h"

namespace create_backup {
namespace {

const std::vector<std::string> kBoxes = {"All",
                                         "Labs backup",
                                         "Database backup",
                                         "Images backup",
                                         "Templates/Icons/Config-script backup",
                                         "Tmp Folders backup",
                                         "Mirroring"};

struct SelectionFixture {
  SelectionFixture() : app(std::make_unique<tui::NullTerminal>()), form(BuildSelectionForm(app)) {}
  tui::Checkbox& Box(const std::string& label) { return *form->Find<tui::Checkbox>(label); }
  // The states of the boxes, in form order, as a string of 0 and 1.
  std::string States() {
    std::string states;
    for (const std::string& label : kBoxes) states += Box(label).Checked() ? '1' : '0';
    return states;
  }
  // Toggles a box as the user does, with the space bar.
  void Toggle(const std::string& label) {
    Box(label).HandleKey(tui::Key::Rune(U' '), [](tui::Widget*) {});
  }

  tui::Application app;
  std::shared_ptr<tui::Form> form;
};

// The form starts with labs and database on, and links "All" to the five items but not to
// mirroring; how the link acts is ChoiceFormTest's.
TEST(CreateBackupTest, Linkages) {
  SelectionFixture f;
  EXPECT_EQ(f.States(), "0110000");  // All, Labs, Database, Images, Templates, Tmp, Mirroring
  f.Toggle("All");
  EXPECT_EQ(f.States(), "1111110");
  f.Toggle("Tmp Folders backup");
  EXPECT_EQ(f.States(), "0111100");
}

TEST(CreateBackupTest, CommandLineFlagsInTheScriptsOrder) {
  const std::string prefix =
      "screen -L -Logfile /tmp/kiv-backup -md -S kiv-backup /opt/vestrol/scripts/kiv_backup.sh";
  struct Case {
    std::string name;
    std::vector<std::string> toggles;
    std::string flags;
  };
  const Case cases[] = {
      {"initial choice", {}, " -lab -database"},
      {"every box", {"All", "Mirroring"}, " -lab -database -image -tmp -customs -mirroring"},
      {"only mirroring", {"Labs backup", "Database backup", "Mirroring"}, " -mirroring"},
      {"none", {"Labs backup", "Database backup"}, ""},
      {"tmp before customs",
       {"Labs backup", "Database backup", "Templates/Icons/Config-script backup",
        "Tmp Folders backup"},
       " -tmp -customs"},
      {"all on then off makes no difference of its own",
       {"All", "All", "Images backup"},
       " -lab -database -tmp -customs"},
  };
  for (const Case& c : cases) {
    SelectionFixture f;
    for (const std::string& label : c.toggles) f.Toggle(label);
    EXPECT_EQ(BackupCommand(screens::CheckedLabels(*f.form)), prefix + c.flags) << c.name;
  }
}

}  // namespace
}  // namespace create_backup
