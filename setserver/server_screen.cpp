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

}  // namespace

Margins FormMargins(tui::TerminalSize size) {
  return {std::max((size.columns - kFormColumns) / 2, 0), std::max((size.rows - kFormRows) / 2, 0)};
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

  const Margins margins = FormMargins(size);
  form->SetMargins(margins.columns, margins.rows, margins.columns, margins.rows);
  form->SetBorder(true);
  form->SetTitle("Server Configuration");
  form->SetTitleAlign(tui::Align::kLeft);

  form->AddButton("Submit", [self, protocol, read_password = read.password, actions] {
    ServerConfig config;
    config.label = FieldText(*self, kLabel);
    config.protocol = *protocol;
    config.host = FieldText(*self, kAddress);
    config.remote_dir = FieldText(*self, kRemoteDir);
    config.user = FieldText(*self, kUser);
    const std::string typed = FieldText(*self, kPassword);
    config.password = PasswordToStore(typed, read_password, actions.obscure);
    // An obscured password is never empty text: empty means the obscuring failed, and writing
    // it would replace a working password with none. The stored settings then stay whole.
    const bool obscuring_failed = config.password.empty() && typed != read_password;
    if (!obscuring_failed) actions.write(config);
    actions.stop();
  });
  form->AddButton("Quit", [stop = actions.stop] { stop(); });
  return form;
}

void Run(tui::Application& app) {
  const ServerConfig read = ReadServerConfig();
  ServerFormActions actions;
  actions.obscure = [](const std::string& password) { return lib::RunRcloneObscure(password); };
  actions.write = WriteServerConfig;
  actions.stop = [&app] { app.Stop(); };
  app.SetRoot(BuildServerForm(read, tui::QueryTerminalSize(), std::move(actions)), true);
  app.SetKeyFilter(lib::NavKeyFilter);
}

}  // namespace setserver
