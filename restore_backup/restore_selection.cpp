#include "restore_backup/restore_selection.h"

#include <sys/stat.h>

#include <optional>
#include <thread>
#include <utility>

#include "lib/key_filters.h"
#include "lib/shell.h"
#include "restore_backup/mount_point.h"
#include "restore_backup/restore_launch.h"
#include "restore_backup/restore_status.h"
#include "restore_backup/storage.h"
#include "tui/checkbox.h"
#include "tui/modal.h"
#include "tui/text_view.h"

namespace restore_backup {

namespace {

constexpr char kHeading[] = "Choose item(s) to Restore";
constexpr char kAll[] = "All";
constexpr char kMirroring[] = "mirroring";

// The fixed entry names, the item each gives, and whether it needs a "files.txt".
struct Rule {
  const char* name;
  const char* item;
  bool needs_list;
};
constexpr Rule kRules[] = {
    {"labs", "lab", true},
    {"images", "image", true},
    {"customs", "customs", true},
    {"database.gz", "database", false},
};

// Whether the entry holds a file list; any kind of file counts, links followed.
bool HasFileList(const std::string& folder, const std::string& name) {
  struct stat info;
  return stat((folder + name + "/files.txt").c_str(), &info) == 0;
}

std::optional<std::string> ItemOf(const std::string& folder, const std::string& name) {
  for (const Rule& rule : kRules) {
    if (name != rule.name) continue;
    if (rule.needs_list && !HasFileList(folder, name)) return std::nullopt;
    return rule.item;
  }
  if (name.find("tmp-") != std::string::npos && HasFileList(folder, name)) return name;
  return std::nullopt;
}

// Shows the mirroring warning in place of the form; its "OK" brings the form back as it was.
void WarnAboutMirroring(tui::Application& app, const std::shared_ptr<tui::Form>& form) {
  auto warning = std::make_shared<tui::Modal>();
  warning->SetText(kMirroringWarning);
  warning->AddButtons({"OK"});
  warning->SetDoneFunc([&app, form](int, const std::string&) {
    // The form gives the focus back to the element it had: "mirroring".
    app.SetRoot(form, true);
  });
  app.SetRoot(warning, false);
}

void AddBoxes(tui::Application& app, const std::shared_ptr<tui::Form>& form,
              const std::vector<std::string>& items) {
  // The form owns the boxes and their reactions: they hold it weakly.
  const std::weak_ptr<tui::Form> weak_form = form;
  auto all = std::make_shared<tui::Checkbox>(kAll, false);
  all->SetChangedFunc([weak_form, items](bool on) {
    const auto shown = weak_form.lock();
    if (!on || !shown) return;
    for (const std::string& item : items) shown->Find<tui::Checkbox>(item)->SetChecked(true);
  });
  form->AddItem(all);
  for (const std::string& item : items) {
    auto box = std::make_shared<tui::Checkbox>(item, false);
    box->SetChangedFunc([weak_form](bool on) {
      const auto shown = weak_form.lock();
      if (!on && shown) shown->Find<tui::Checkbox>(kAll)->SetChecked(false);
    });
    form->AddItem(box);
  }
  auto mirroring = std::make_shared<tui::Checkbox>(kMirroring, false);
  mirroring->SetChangedFunc([&app, weak_form](bool on) {
    const auto shown = weak_form.lock();
    if (on && shown) WarnAboutMirroring(app, shown);
  });
  form->AddItem(mirroring);
}

}  // namespace

std::string FolderPath(const std::vector<std::shared_ptr<tui::TreeNode>>& path) {
  std::string folder;
  for (const auto& node : path) folder += node->Text() + "/";
  return folder;
}

std::vector<std::string> DetectItems(const std::string& folder,
                                     const std::vector<std::string>& names) {
  std::vector<std::string> items;
  for (const std::string& name : names) {
    if (std::optional<std::string> item = ItemOf(folder, name)) items.push_back(std::move(*item));
  }
  return items;
}

std::shared_ptr<tui::Form> BuildRestoreForm(tui::Application& app, const std::string& folder,
                                            const std::vector<std::string>& items) {
  auto form = std::make_shared<tui::Form>();
  auto heading = std::make_shared<tui::TextView>();
  heading->SetLabel(kHeading);
  heading->SetMarkup(true);
  heading->SetScrollable(false);
  heading->SetFieldHeight(3);
  form->AddItem(heading);
  AddBoxes(app, form, items);

  const std::weak_ptr<tui::Form> weak_form = form;
  // The form stays up until the progress screen replaces it: an Enter typed again meanwhile
  // must not start the restore twice, nor unmount under the one that is starting.
  auto pressed = std::make_shared<bool>(false);
  form->AddButton("Restore", [&app, folder, weak_form, pressed] {
    const auto shown = weak_form.lock();
    if (!shown || std::exchange(*pressed, true)) return;
    std::thread(RestoreBackup, std::ref(app), folder, shown).detach();
  });
  form->AddButton("Cancel", [&app, pressed] {
    if (std::exchange(*pressed, true)) return;
    lib::RunCmd(kUnmountCommand);
    app.Stop();
  });
  form->SetBorder(true);
  form->SetTitle("Restore Backup");
  form->SetTitleAlign(tui::Align::kLeft);
  return form;
}

void Restore(tui::Application& app, std::shared_ptr<tui::TreeView> tree) {
  const std::string folder = FolderPath(tree->GetPath(tree->GetCurrentNode()));
  const std::optional<std::vector<FolderEntry>> entries =
      StorageStillMounted() ? ListFolder(folder) : std::nullopt;
  if (!entries) {
    LeaveAfterListingFailure(app);
    return;
  }
  std::vector<std::string> names;
  for (const FolderEntry& entry : *entries) names.push_back(entry.name);
  const std::vector<std::string> items = DetectItems(folder, names);
  if (items.empty()) {
    lib::RunCmd(kUnmountCommand);
    app.Stop();
    return;
  }
  const auto form = BuildRestoreForm(app, folder, items);
  app.SetRoot(form, true);
  // The filter goes in before the form is first drawn: a key typed once the form shows must
  // find it in force, or an arrow key meant to move the focus would be lost.
  app.SetKeyFilter(lib::NavKeyFilter);
  app.RequestRedrawAndWait();
}

}  // namespace restore_backup
