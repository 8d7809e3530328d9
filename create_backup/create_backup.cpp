#include "create_backup/create_backup.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_screen.h"
#include "screens/choice_form.h"
#include "screens/key_filters.h"
#include "screens/key_hints.h"
#include "storage_tool/server_config.h"
#include "tui/checkbox.h"

namespace create_backup {

namespace {

constexpr char kAll[] = "All";
constexpr char kMirroring[] = "Mirroring";

struct Item {
  const char* label;
  bool initially_on;
};

// The backup items in the order of the form.
constexpr Item kItems[] = {
    {"Labs backup", true},         {"Database backup", true},
    {"Images backup", false},      {"Templates/Icons/Config-script backup", false},
    {"Tmp Folders backup", false},
};

// The script's flags, in the order the script takes them (not the order of the form).
struct Flag {
  const char* text;
  const char* label;
};
constexpr Flag kFlags[] = {
    {" -lab", "Labs backup"},
    {" -database", "Database backup"},
    {" -image", "Images backup"},
    {" -tmp", "Tmp Folders backup"},
    {" -customs", "Templates/Icons/Config-script backup"},
    {" -mirroring", kMirroring},
};

}  // namespace

std::shared_ptr<tui::Form> BuildSelectionForm(tui::Application& app) {
  auto form = std::make_shared<tui::Form>();
  tui::Form* self = form.get();  // the form owns the callbacks that use it

  form->AddItem(screens::MakeHeading("Choose item(s) to Backup"));
  form->AddItem(std::make_shared<tui::Checkbox>(kAll, false));
  std::vector<std::string> labels;
  for (const Item& item : kItems) {
    form->AddItem(std::make_shared<tui::Checkbox>(item.label, item.initially_on));
    labels.push_back(item.label);
  }
  screens::LinkAll(*form, kAll, labels);
  form->AddItem(std::make_shared<tui::Checkbox>(kMirroring, false));

  form->AddButton("Create", [&app, self] { CreateBackup(app, *self); });
  form->AddButton("Cancel", [&app] { app.Stop(); });
  form->SetBorder(true);
  form->SetTitle("Create Backup");
  form->SetTitleAlign(tui::Align::kLeft);
  form->SetHints(screens::kChoiceFormHints);
  return form;
}

std::string BackupCommand(const std::vector<std::string>& checked) {
  std::string command = jobs::LaunchPrefix(jobs::BackupJob);
  for (const Flag& flag : kFlags) {
    if (std::find(checked.begin(), checked.end(), flag.label) != checked.end()) {
      command += flag.text;
    }
  }
  return command;
}

void CreateBackup(tui::Application& app, const tui::Form& form) {
  const std::string command = BackupCommand(screens::CheckedLabels(form));
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::BackupJob);
  jobs::StartJob(app, jobs::BackupJob, screen, command);
}

// The progress screen of the backup that the running test saw as `processes`.
void JoinBackup(tui::Application& app, std::vector<int> processes) {
  const jobs::JobScreen screen = jobs::OpenJobScreen(app, jobs::BackupJob);
  jobs::JoinJob(app, jobs::BackupJob, screen, "", std::move(processes));
}

void Run(tui::Application& app) {
  const auto form = BuildSelectionForm(app);
  app.Open([&app, &form](tui::ScreenScope& scope) {
    // A backup that runs already is joined at once; otherwise the form warns when no backup
    // server is set. The running test and the settings are read by outside programs, so on a
    // worker of the form; keys typed meanwhile wait for the answer.
    struct Opening {
      std::vector<int> running;
      bool server_set = true;
    };
    scope.Run(
        [](const std::stop_token&) {
          Opening opening{.running = jobs::JobProcesses(jobs::BackupJob)};
          if (opening.running.empty()) {
            opening.server_set = !storage_tool::ReadServerConfig().label.empty();
          }
          return opening;
        },
        [&app, form](Opening opening) {
          if (!opening.running.empty()) {
            JoinBackup(app, std::move(opening.running));
          } else if (!opening.server_set) {
            form->SetNote(kServerNotSet, tui::Role::kWarning);
          }
        });
    return tui::Screen{.root = form, .filter = screens::NavKeyFilter};
  });
}

}  // namespace create_backup
