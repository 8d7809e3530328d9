#include "setserver/server_screen.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "process/shell.h"
#include "screens/key_filters.h"
#include "screens/key_hints.h"
#include "screens/reason_rows.h"
#include "screens/wait_mark.h"
#include "storage_tool/connection_check.h"
#include "storage_tool/obscure.h"
#include "storage_tool/trial_config.h"
#include "text/sanitize.h"
#include "tui/drop_down.h"
#include "tui/input_field.h"
#include "tui/modal.h"

namespace setserver {

namespace {

constexpr char kProtocol[] = "Server Protocol";
constexpr char kLabel[] = "Server Label";
constexpr char kAddress[] = "Server Address";
constexpr char kRemoteDir[] = "Remote Directory";
constexpr char kUser[] = "Username";
constexpr char kPassword[] = "Password";

constexpr char kNotSaved[] = "Settings not saved: ";
constexpr std::chrono::seconds kMessagePause{3};

// "Test", the last of the buttons: Tab goes from "Submit" to "Quit", as on the form without it.
constexpr int kTestButton = 2;

constexpr int kTextWidth = 20;
constexpr int kPasswordWidth = 64;

// The area the items are centred in: 40 columns and 16 rows, border included.
constexpr int kFormColumns = 40;
constexpr int kFormRows = 16;

std::string FieldText(const tui::Form& form, const std::string& label) {
  return form.Find<tui::InputField>(label)->GetText();
}

void AddTextField(tui::Form& form, const std::string& label, const std::string& text) {
  form.AddItem(std::make_shared<tui::InputField>(label, text, kTextWidth));
}

// Shows `message` over the form: with "OK", which brings the form back, or without buttons.
void ShowMessage(tui::Application& app, const std::shared_ptr<tui::Form>& form,
                 const std::string& message, bool ok) {
  auto modal = std::make_shared<tui::Modal>();
  modal->SetText(text::SanitizeLine(message));
  if (ok) {
    modal->AddButtons({"OK"});
    modal->SetDoneFunc([&app, form](int, const std::string&) { app.SetRoot(form, true); });
  }
  app.SetRoot(modal, false);
}

// The form again after a message over it, with the focus on the button `button`.
void BackToForm(tui::Application& app, const std::shared_ptr<tui::Form>& form, int button) {
  form->SetFocusedButton(button);
  app.SetRoot(form, true);
}

// "Test": says that the settings `shown` are being tried, with "Cancel", and tries them on a
// worker of the form's screen; the outcome replaces the message, and its "OK" brings the form
// back. Cancel, or leaving the screen, ends the storage tool; nothing is stored either way.
void TestSettings(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& form,
                  const storage_tool::ServerConfig& shown, const std::string& read_password) {
  tui::Application& app = scope.App();
  // Set on the UI thread only: a cancelled trial's outcome is not shown.
  auto cancelled = std::make_shared<bool>(false);
  auto cancel = std::make_shared<std::stop_source>();
  auto waiting = std::make_shared<tui::Modal>();
  waiting->SetText(text::SanitizeLine("Testing the connection to " + shown.host + "..."));
  waiting->AddButtons({"Cancel"});
  app.SetRoot(waiting, false);
  // A test that lasts shows its count in the message's bottom border.
  screens::WaitHooks hooks;
  hooks.show = [shown_message = std::weak_ptr(waiting)](const std::string& mark) {
    if (const auto message = shown_message.lock()) message->SetNote(mark);
  };
  auto testing = screens::WaitMark::Start(scope, screens::kTestingWait, std::move(hooks));
  waiting->SetDoneFunc([&app, form, cancelled, cancel, testing](int, const std::string&) {
    *cancelled = true;
    cancel->request_stop();
    testing->End();
    BackToForm(app, form, kTestButton);
  });
  // The message's "Cancel" takes keys while the trial runs: no key is held for it.
  scope.Spawn([scope, form, shown, read_password, cancelled, cancel,
               testing](const std::stop_token& leave) {
    const std::stop_callback on_leave(leave, [cancel] { cancel->request_stop(); });
    const std::string outcome = storage_tool::TrialOutcome(
        shown, read_password,
        [](const std::string& password) { return storage_tool::RunRcloneObscure(password); },
        [stop = cancel->get_token()](const std::string& path,
                                     const storage_tool::ServerConfig& config) {
          return storage_tool::CheckConnection(path, config.label, config.remote_dir, stop);
        });
    scope.Deliver([&] {
      if (*cancelled) return;
      testing->End();
      auto told = std::make_shared<tui::Modal>();
      told->SetText(outcome);
      told->SetParagraphRows(screens::kReasonRows);
      told->AddButtons({"OK"});
      told->SetDoneFunc(
          [scope, form](int, const std::string&) { BackToForm(scope.App(), form, kTestButton); });
      scope.App().SetRoot(told, false);
    });
  });
}

// "Submit" of the settings `shown`: obscuring runs the storage tool and writing touches the disk,
// both on a worker of the form's screen, and keys typed meanwhile wait for the menu. The settings
// are saved even when the screen is left meanwhile; only what follows is dropped. A failure
// stands over the form for 3 seconds, then the menu.
void SubmitSettings(const tui::ScreenScope& scope, const std::shared_ptr<tui::Form>& form,
                    const storage_tool::ServerConfig& shown, const std::string& read_password) {
  tui::Application& app = scope.App();
  scope.Run(
      [shown, read_password](const std::stop_token&) {
        return SaveSettings(
            shown, read_password,
            [](const std::string& password) { return storage_tool::RunRcloneObscure(password); },
            storage_tool::WriteServerConfig);
      },
      [scope, &app, form](const std::string& failed) {
        if (failed.empty()) {
          app.Stop();
          return;
        }
        ShowMessage(app, form, failed, false);
        scope.Run([](const std::stop_token& stop) { return process::Pause(kMessagePause, stop); },
                  [&app](bool) { app.Stop(); });
      });
}

// Opens the form for the settings `read`.
void Open(tui::Application& app, const storage_tool::ServerConfig& read) {
  app.Open([&app, &read](tui::ScreenScope& scope) {
    // The form, once built; its buttons hold the actions, which hold it weakly.
    auto form = std::make_shared<std::weak_ptr<tui::Form>>();
    ServerFormActions actions;
    actions.submit = [scope, form,
                      read_password = read.password](const storage_tool::ServerConfig& shown) {
      if (const std::shared_ptr<tui::Form> shown_form = form->lock()) {
        SubmitSettings(scope, shown_form, shown, read_password);
      }
    };
    actions.refused = [&app, form](const std::string& message) {
      if (const std::shared_ptr<tui::Form> shown_form = form->lock()) {
        ShowMessage(app, shown_form, message, true);
      }
    };
    actions.test = [scope, form,
                    read_password = read.password](const storage_tool::ServerConfig& shown) {
      if (const std::shared_ptr<tui::Form> shown_form = form->lock()) {
        TestSettings(scope, shown_form, shown, read_password);
      }
    };
    actions.quit = [&app] { app.Stop(); };
    auto built = BuildServerForm(read, app.Size(), std::move(actions));
    *form = built;
    return tui::Screen{
        .root = built,
        .filter = screens::NavKeyFilter,
        .on_resize = [built](tui::TerminalSize size) { FitServerForm(*built, size); }};
  });
}

}  // namespace

Margins FormMargins(tui::TerminalSize size) {
  return {std::max((size.columns - kFormColumns) / 2, 0), std::max((size.rows - kFormRows) / 2, 0)};
}

void FitServerForm(tui::Form& form, tui::TerminalSize size) {
  const Margins margins = FormMargins(size);
  form.SetMargins(margins.columns, margins.rows, margins.columns, margins.rows);
}

std::string RefusedSettings(const storage_tool::ServerConfig& shown) {
  if (const std::string problem = storage_tool::LabelProblem(shown.label); !problem.empty()) {
    return kNotSaved + problem;
  }
  if (shown.host.empty()) return std::string(kNotSaved) + "the server address is empty";
  return "";
}

std::string SaveSettings(
    storage_tool::ServerConfig shown, const std::string& read_password,
    const std::function<std::string(const std::string&)>& obscure,
    const std::function<std::string(const storage_tool::ServerConfig&)>& write) {
  const std::string typed = shown.password;
  shown.password = storage_tool::PasswordToStore(typed, read_password, obscure);
  // An obscured password is never empty text: empty means the obscuring failed, and writing
  // it would replace a working password with none.
  if (shown.password.empty() && typed != read_password) {
    return std::string(kNotSaved) + "the storage tool could not obscure the password";
  }
  const std::string reason = write(shown);
  return reason.empty() ? "" : kNotSaved + reason;
}

std::shared_ptr<tui::Form> BuildServerForm(const storage_tool::ServerConfig& read,
                                           tui::TerminalSize size, ServerFormActions actions) {
  auto form = std::make_shared<tui::Form>();
  tui::Form* self = form.get();  // the form owns the callbacks that use it
  auto protocol = std::make_shared<std::string>();

  // The callback goes in before the initial option, so it fires once now and the chosen
  // protocol is set from the start.
  auto protocols = std::make_shared<tui::DropDown>(kProtocol);
  protocols->SetOptions({"FTP", "SFTP"},
                        [protocol](const std::string& text, int) { *protocol = text; });
  protocols->SetCurrentOption(read.protocol == "FTP" ? 0 : 1);
  form->AddItem(protocols);
  AddTextField(*form, kLabel, read.label);
  AddTextField(*form, kAddress, read.host);
  AddTextField(*form, kRemoteDir, read.remote_dir);
  AddTextField(*form, kUser, read.user);
  auto password = std::make_shared<tui::InputField>(kPassword, read.password, kPasswordWidth);
  password->SetMaskChar(U'*');
  // The field shows the stored password in its obscured form: text typed into it would be
  // appended to that form, so the first edit starts a new password instead.
  password->SetReplaceOnEdit(true);
  form->AddItem(password);

  FitServerForm(*form, size);
  form->SetBorder(true);
  form->SetTitle("Server Configuration");
  form->SetTitleAlign(tui::Align::kLeft);
  form->SetHints(screens::kServerFormHints);

  const auto shown = [self, protocol] {
    storage_tool::ServerConfig config;
    config.label = FieldText(*self, kLabel);
    config.protocol = *protocol;
    config.host = FieldText(*self, kAddress);
    config.remote_dir = FieldText(*self, kRemoteDir);
    config.user = FieldText(*self, kUser);
    config.password = FieldText(*self, kPassword);
    return config;
  };
  form->AddButton(
      "Submit", [shown, submit = std::move(actions.submit), refused = std::move(actions.refused)] {
        const storage_tool::ServerConfig config = shown();
        if (const std::string why = RefusedSettings(config); !why.empty()) {
          refused(why);
        } else {
          submit(config);
        }
      });
  form->AddButton("Quit", std::move(actions.quit));
  form->AddButton("Test", [shown, test = std::move(actions.test)] { test(shown()); });
  return form;
}

void Run(tui::Application& app) {
  // The settings are read through the storage tool, an outside program: on a worker, while
  // the menu stays and keys typed meanwhile wait for the form.
  tui::ScreenScope(app, app.Current())
      .Run([](const std::stop_token&) { return storage_tool::ReadServerConfig(); },
           [&app](const storage_tool::ServerConfig& read) { Open(app, read); });
}

}  // namespace setserver
