#include "setserver/server_screen.h"

#include <algorithm>

#include "lib/key_filters.h"
#include "lib/obscure.h"
#include "tui/drop_down.h"
#include "tui/input_field.h"

namespace setserver {

namespace {

constexpr char kProtocol[] = "Server Protocol";
constexpr char kLabel[] = "Server Label";
constexpr char kAddress[] = "Server Address";
constexpr char kRemoteDir[] = "Remote Directory";
constexpr char kUser[] = "Username";
constexpr char kPassword[] = "Password";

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

// Opens the form for the settings `read`.
void Open(tui::Application& app, const ServerConfig& read) {
  auto token = std::make_shared<tui::ScreenToken>(0);  // set before any button can be pressed
  ServerFormActions actions;
  actions.submit = [&app, token, read_password = read.password](const ServerConfig& shown) {
    // Obscuring runs the storage tool and writing touches the disk: both on a worker, and keys
    // typed meanwhile wait for the menu. The settings are saved even when the screen is left
    // meanwhile; only the return is dropped.
    app.HoldKeys(true);
    app.Spawn(*token, [&app, token = *token, shown, read_password](std::stop_token) {
      SaveSettings(
          shown, read_password,
          [](const std::string& password) { return lib::RunRcloneObscure(password); },
          WriteServerConfig);
      app.Deliver(token, [&app] { app.Stop(); });
    });
  };
  actions.quit = [&app] { app.Stop(); };
  auto form = BuildServerForm(read, app.Size(), std::move(actions));
  tui::Screen screen{form, true, lib::NavKeyFilter};
  screen.resized = [form](tui::TerminalSize size) { FitServerForm(*form, size); };
  *token = app.Open(std::move(screen));
}

}  // namespace

Margins FormMargins(tui::TerminalSize size) {
  return {std::max((size.columns - kFormColumns) / 2, 0), std::max((size.rows - kFormRows) / 2, 0)};
}

void FitServerForm(tui::Form& form, tui::TerminalSize size) {
  const Margins margins = FormMargins(size);
  form.SetMargins(margins.columns, margins.rows, margins.columns, margins.rows);
}

void SaveSettings(ServerConfig shown, const std::string& read_password,
                  const std::function<std::string(const std::string&)>& obscure,
                  const std::function<void(const ServerConfig&)>& write) {
  const std::string typed = shown.password;
  shown.password = PasswordToStore(typed, read_password, obscure);
  // An obscured password is never empty text: empty means the obscuring failed, and writing
  // it would replace a working password with none.
  const bool obscuring_failed = shown.password.empty() && typed != read_password;
  if (!obscuring_failed) write(shown);
}

std::shared_ptr<tui::Form> BuildServerForm(const ServerConfig& read, tui::TerminalSize size,
                                           ServerFormActions actions) {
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
  form->AddItem(password);

  FitServerForm(*form, size);
  form->SetBorder(true);
  form->SetTitle("Server Configuration");
  form->SetTitleAlign(tui::Align::kLeft);

  form->AddButton("Submit", [self, protocol, submit = std::move(actions.submit)] {
    ServerConfig shown;
    shown.label = FieldText(*self, kLabel);
    shown.protocol = *protocol;
    shown.host = FieldText(*self, kAddress);
    shown.remote_dir = FieldText(*self, kRemoteDir);
    shown.user = FieldText(*self, kUser);
    shown.password = FieldText(*self, kPassword);
    submit(shown);
  });
  form->AddButton("Quit", std::move(actions.quit));
  return form;
}

void Run(tui::Application& app) {
  // The settings are read through the storage tool, an outside program: on a worker, while
  // the menu stays and keys typed meanwhile wait for the form.
  const tui::ScreenToken menu = app.Current();
  app.HoldKeys(true);
  app.Spawn(menu, [&app, menu](std::stop_token) {
    const ServerConfig read = ReadServerConfig();
    app.Deliver(menu, [&app, read] { Open(app, read); });
  });
}

}  // namespace setserver
